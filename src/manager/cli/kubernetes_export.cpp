/*
 * Writes stored time events as batch/v1 CronJob YAML documents on standard output.
 * exportKubernetes walks the event list and hands each chosen event to cronJobOf, which either
 * returns a whole manifest or leaves the reason there is none in its why argument. The caller
 * turns that reason into an Error when one ID was asked for, or into a comment line when the whole
 * list is exported. The nested YAML is built as plain strings: indented shifts a block right,
 * labelled wraps a Job or Pod body in the shared label and a spec key, and jsonString quotes the
 * values, which YAML's double-quoted scalars read with the same escapes.
 */
#include "manager/cli/kubernetes_export.h"

#include <cmath>
#include <cstdio>

#include "base/error.h"
#include "base/text.h"
#include "manager/cli/command_core.h"
#include "manager/cli/json_text.h"
#include "platform/time_zone.h"
#include "schedule/schedule_export.h"
#include "schedule/schedule_text_store.h"

namespace orvalo {

namespace {

// Every line of the text moved right by that many spaces.
std::string indented(std::string_view text, std::size_t spaces) {
    std::string out;
    for (std::size_t start = 0; start < text.size();) {
        // Each pass takes one line with its newline; when no newline is left, find gives npos, the
        // minimum picks the last character and the rest of the text is taken. "a\nb" with 2 spaces
        // gives "  a\n  b"; empty text gives empty output.
        const std::size_t end = std::min(text.find('\n', start), text.size() - 1) + 1;
        out.append(spaces, ' ').append(text.substr(start, end - start));
        start = end;
    }
    return out;
}

// A Job or a Pod the CronJob makes: labelled as Orvalo's, as the CronJob is, so
// `kubectl get jobs,pods -l app.kubernetes.io/managed-by=orvalo` finds them; then
// what it is to be.
std::string labelled(const std::string& body) {
    // The body becomes the children of spec, two spaces in, under the same label the CronJob
    // carries.
    return "metadata:\n  labels:\n    app.kubernetes.io/managed-by: orvalo\nspec:\n" + indented(body, 2);
}

// A CronJob's manifest for the event, or why there is none.
std::string cronJobOf(const StoredEvent& event, const std::string& image, std::string& why) {
    // Only time events have a schedule a CronJob could use; the reason names the event's other
    // kind.
    if (event.kind() != EventKind::Time) {
        why = event.kind() == EventKind::File ? "a file event: a CronJob runs at times only"
                                              : "a web event: a CronJob runs at times only";
        return {};
    }
    const Schedule schedule = scheduleFromText(scheduleTextFromField(event.cfgSave), SystemClock::instance());
    const ScheduleOptions& when = schedule.options();
    const RunOptions options = runOptionsOf(event);
    // why must be empty on entry: the first reason found wins, and any reason at all makes the
    // event refused.
    if (schedule.bootOnly() || when.atBoot) why = "it runs at boot, which a CronJob does not";
    else if (when.randomDelaySeconds != 0) why = "it starts late at random, which a CronJob does not";
    else if (options.overlap == Overlap::Queue)
        why = "its overlapping runs queue, which a CronJob cannot (its concurrencyPolicy is Allow, Forbid or Replace)";
    if (!why.empty()) return {};
    // A CronJob names its zone: the fields are those of the schedule in its own.
    Schedule fields = schedule;
    // Zone and catch-up are taken out before the crontab lines are made, because the manifest
    // carries them in its own fields: timeZone, and startingDeadlineSeconds when catch-up is off.
    ScheduleOptions plain = when;
    plain.timeZone.clear();
    plain.catchUp = false;
    fields.setOptions(plain);
    // Now is read in the schedule's own zone, the one its fields are meant in.
    const ScheduleExport made = crontabSchedule(fields, nowStamp(SystemClock::instance(), schedule.zone()));
    // A CronJob holds a single schedule, so exactly one crontab line is needed: none gives the
    // exporter's own reason, and three give "its moments take 3 crontab lines, and a CronJob has
    // one schedule".
    if (made.lines.size() != 1) {
        why = made.lines.empty() ? made.whyNot
                                 : "its moments take " + std::to_string(made.lines.size()) +
                                       " crontab lines, and a CronJob has one schedule";
        return {};
    }
    // The zone can be empty when the machine's zone has no name; then timeZone is left out of the
    // manifest and a comment says so.
    const std::string zone = when.timeZone.empty() ? TimeZone::machineZoneName() : when.timeZone;
    std::string out = "# Orvalo event " + event.id + " " + jsonString(event.name) + "\n";
    // What the CronJob cannot carry is written as YAML comments above the manifest, where the user
    // reads it before applying it.
    if (!options.user.empty())
        out += "# it runs as user " + options.user + " here: set securityContext.runAsUser to that user's id\n";
    if (options.umask) out += "# its umask " + umaskText(*options.umask) + " is not carried: set it in the command\n";
    if (!options.input.empty()) out += "# its standard input is not carried: a container's is empty\n";
    if (options.mail || !options.mailTo.empty()) out += "# its result mail is not carried\n";
    if (zone.empty()) out += "# the machine's time zone has no name: the schedule is read in the cluster's\n";
    // Skip maps to Forbid and Replace to Replace; every other overlap, Queue having been refused
    // above, maps to Allow.
    const char* policy = options.overlap == Overlap::Skip      ? "Forbid"
                         : options.overlap == Overlap::Replace ? "Replace"
                                                               : "Allow";
    // The event name and schedule go through jsonString, so a name with a quote or a newline stays
    // one scalar.
    out += "apiVersion: batch/v1\nkind: CronJob\nmetadata:\n  name: orvalo-event-" + event.id +
           "\n  labels:\n    app.kubernetes.io/managed-by: orvalo\n  annotations:\n    orvalo/event-name: " +
           jsonString(event.name) + "\nspec:\n  schedule: " + jsonString(made.lines[0]) + "\n";
    if (!zone.empty()) out += "  timeZone: " + jsonString(zone) + "\n";
    out += std::string("  concurrencyPolicy: ") + policy + "\n";
    // Without catch-up a run missed is not run late; with it, the controller starts
    // the latest one missed.
    if (!when.catchUp) out += "  startingDeadlineSeconds: 60\n";
    if (!event.enabled()) out += "  suspend: true\n";
    // The command line goes to /bin/sh -c as a single string, so its shell syntax still works in
    // the container.
    std::string container = "- name: event\n  image: " + jsonString(image) + "\n  command: [\"/bin/sh\", \"-c\", " +
                            jsonString(event.commandLine) + "]\n";
    if (!options.folder.empty()) container += "  workingDir: " + jsonString(options.folder) + "\n";
    if (!options.environment.empty()) container += "  env:\n";
    for (const std::string& variable : options.environment) {
        // Each variable splits at its first '=': "A=b=c" gives name A and value "b=c".
        const auto equals = variable.find('=');
        container += "    - name: " + jsonString(variable.substr(0, equals)) +
                     "\n      value: " + jsonString(variable.substr(equals + 1)) + "\n";
    }
    // backoffLimit 0: a run that fails is not retried by the Job.
    std::string job = "backoffLimit: 0\n";
    // strtod gives 0 for empty or unreadable text, so no deadline is set then; 1.5 minutes gives
    // activeDeadlineSeconds 90, and any value is capped at 525600 minutes before rounding.
    const double minutes = std::strtod(event.killAfterMins.c_str(), nullptr);
    if (minutes > 0)
        job += "activeDeadlineSeconds: " + std::to_string(std::llround(std::min(minutes, 525'600.0) * 60)) + "\n";
    // The pod template sits two spaces under the Job's spec, and its containers list two spaces
    // under the pod's spec.
    job += "template:\n" + indented(labelled("restartPolicy: Never\ncontainers:\n" + indented(container, 2)), 2);
    // The labelled Job body goes four spaces in, under jobTemplate inside the CronJob's spec.
    out += "  jobTemplate:\n" + indented(labelled(job), 4);
    return out;
}

}  // namespace

void exportKubernetes(std::optional<long long> id, const std::string& image) {
    // Refused before the list is read, as every manifest needs an image.
    if (image.empty()) throw Error("--image: name the container image the jobs run in, e.g. debian:12");
    CommandCore core(false);
    std::string out;
    bool found = false;
    for (const StoredEvent& record : core->readListFile()) {
        const auto number = record.idNumber();
        // Records whose ID is not a number are skipped; with an ID, only the matching record is
        // taken.
        if (!number || (id && *number != *id)) continue;
        found = true;
        std::string why;
        std::string document;
        // An exception while reading the event, its schedule for one, becomes the reason, so
        // without an ID the other events are still exported.
        try {
            document = cronJobOf(record, image, why);
        } catch (const std::exception& e) {
            why = e.what();
        }
        // With an ID the refusal is an Error; for the whole list it becomes a comment line and the
        // loop goes on.
        if (document.empty()) {
            if (id) throw Error("Event " + record.id + " cannot be a Kubernetes CronJob: " + why);
            out += "# Orvalo event " + record.id + " " + jsonString(record.name) + " is not carried: " + why + "\n";
            continue;
        }
        // Each manifest is its own YAML document, opened by ---.
        out += "---\n" + document;
    }
    if (id && !found) throw Error("There is no event " + std::to_string(*id));
    // Output is written only after every event is done, so a thrown Error leaves standard output
    // empty.
    std::fwrite(out.data(), 1, out.size(), stdout);
}

}  // namespace orvalo
