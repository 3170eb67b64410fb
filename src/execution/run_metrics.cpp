/*
 * Builds the run metrics in Prometheus's text format. metricsText writes each family's HELP and
 * TYPE header through a Writer, then one sample per event, in the order of events. Each event's
 * EventRunFigures are looked up by its ID, and all-zero figures are used when the history holds
 * none. Labels carry the event's ID and its name, escaped by labelValue, and moments go from Unix
 * milliseconds to seconds with three decimals. The service's own families are written only when
 * service figures are given.
 */
#include "execution/run_metrics.h"

#include <cstdio>
#include <functional>

namespace orvalo {

namespace {

// A label value as the text format quotes it.
std::string labelValue(const std::string& text) {
    // Escapes backslash, double quote and newline, and leaves every other character as it is: a
    // name Disk "C" becomes Disk \"C\".
    std::string out;
    for (const char c : text) {
        if (c == '\\') out += "\\\\";
        else if (c == '"') out += "\\\"";
        else if (c == '\n') out += "\\n";
        else out += c;
    }
    return out;
}

// Keeps millisecond precision: 1234 ms gives "1.234" and 5 ms gives "0.005".
std::string seconds(std::int64_t ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(ms) / 1000.0);
    return text;
}

class Writer {
public:
    // Must come before its samples, since every later sample() line repeats the name set here
    // until the next family.
    void family(const char* name, const char* type, const char* help) {
        name_ = name;
        text_ += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
    }
    void sample(const std::string& labels, const std::string& value) {
        // Empty labels write the bare name, as the service's figures do, for example
        // "orvalo_events_loaded 4".
        text_ += name_ + (labels.empty() ? "" : "{" + labels + "}") + " " + value + "\n";
    }
    std::string text() const { return text_; }

private:
    std::string name_, text_;
};

}  // namespace

std::string metricsText(const std::vector<MetricsEvent>& events, const std::map<long long, EventRunFigures>& figures,
                        const std::optional<ServiceFigures>& service) {
    Writer out;
    // An event missing from figures still gets its count samples, all 0. It gets no moment
    // samples, since its optionals are empty.
    static const EventRunFigures kNone;
    // Calls write once per event with its label text, for example id="3",name="Backup", and the
    // figures found for it.
    const auto each = [&](const std::function<void(const std::string& labels, const EventRunFigures&)>& write) {
        for (const MetricsEvent& event : events) {
            const auto found = figures.find(event.id);
            write("id=\"" + std::to_string(event.id) + "\",name=\"" + labelValue(event.name) + "\"",
                  found == figures.end() ? kNone : found->second);
        }
    };
    out.family("orvalo_event_runs", "gauge",
               "Runs of the event in the run history, by result (skipped: triggers refused).");
    each([&](const std::string& labels, const EventRunFigures& f) {
        // Writes four samples per event, one per result label, so each count appears even when it
        // is zero.
        const std::pair<const char*, long long> results[] = {
            {"success", f.succeeded}, {"failure", f.failed}, {"not_started", f.notStarted}, {"skipped", f.skipped}};
        for (const auto& [result, count] : results)
            out.sample(labels + ",result=\"" + result + "\"", std::to_string(count));
    });
    out.family("orvalo_event_runs_going", "gauge", "Runs of the event whose command has not ended.");
    each([&](const std::string& labels, const EventRunFigures& f) { out.sample(labels, std::to_string(f.going)); });
    // Leaves out the sample of an event without that moment, so an event that never ran has no
    // start line, though the header is still written.
    const auto moment = [&](const char* name, const char* help,
                            const std::function<std::optional<std::int64_t>(const EventRunFigures&)>& of) {
        out.family(name, "gauge", help);
        each([&](const std::string& labels, const EventRunFigures& f) {
            if (const auto ms = of(f)) out.sample(labels, seconds(*ms));
        });
    };
    moment("orvalo_event_last_start_timestamp_seconds", "When the event's latest run started (Unix time).",
           [](const EventRunFigures& f) { return f.lastStartMs; });
    moment("orvalo_event_last_success_timestamp_seconds", "When the event's latest successful run ended (Unix time).",
           [](const EventRunFigures& f) { return f.lastSuccessMs; });
    moment("orvalo_event_last_duration_seconds", "How long the event's latest ended run took.",
           [](const EventRunFigures& f) { return f.lastDurationMs; });
    out.family("orvalo_event_last_exit_status", "gauge",
               "The exit status of the event's latest ended run (128 + the signal that ended it).");
    each([&](const std::string& labels, const EventRunFigures& f) {
        if (f.lastExitStatus) out.sample(labels, std::to_string(*f.lastExitStatus));
    });
    // Reads the due moment from the MetricsEvent, not from the history. Events without nextDueMs
    // get no sample.
    out.family("orvalo_event_next_due_timestamp_seconds", "gauge",
               "When the enabled time event is next due (Unix time).");
    for (const MetricsEvent& event : events)
        if (event.nextDueMs)
            out.sample("id=\"" + std::to_string(event.id) + "\",name=\"" + labelValue(event.name) + "\"",
                       seconds(*event.nextDueMs));
    // Only a running service passes these figures. Without them, all three families are left out.
    if (service) {
        out.family("orvalo_events_loaded", "gauge", "Events the service has loaded.");
        out.sample("", std::to_string(service->eventsLoaded));
        out.family("orvalo_runs_refused_by_limits_total", "counter",
                   "Triggers refused because MaxRuns or MaxCommands was reached, since the service started.");
        out.sample("", std::to_string(service->runsRefusedByLimits));
        out.family("orvalo_history_write_failures_total", "counter",
                   "Writes to the run history that failed, since the service started.");
        out.sample("", std::to_string(service->historyWriteFailures));
    }
    return out.text();
}

}  // namespace orvalo
