/*
 * Supplies the events grid: one row per stored event, with its columns in the order of kGrid.
 * refresh() reads the list file through the core and fills each row's text from kGrid. It then
 * adds the next-run and schedule texts from a per-event cache in summaries_, and the last-result
 * text from the run history. refreshResults() later rewrites only the history-based cells, and
 * only when the history's version has changed. data() turns the stored text into display, tooltip,
 * font, alignment and colour values, colouring by the State, Active and Last result cells.
 */
#include "manager/gui/event_table_model.h"

#include <QColor>
#include <QFont>
#include <map>

#include "execution/run_history.h"
#include "manager/core/event_summary.h"
#include "manager/gui/window_colors.h"
#include "platform/local_time.h"

namespace orvalo {

namespace {

// A grid column: its caption and the StoredEvent field it shows.
struct Column {
    const char* title;
    const std::string& (*value)(const StoredEvent&);
};
// The order here is the column order: kStateColumn, kActiveColumn and kLastRunColumn below, and
// the model's other column constants, are indexes into this table.
constexpr Column kGrid[EventTableModel::kColumns] = {
    {"Event name", [](const StoredEvent& r) -> const std::string& { return r.name; }},
    {"Start Date-time", [](const StoredEvent& r) -> const std::string& { return r.date; }},
    {"Command to execute", [](const StoredEvent& r) -> const std::string& { return r.commandLine; }},
    {"State", [](const StoredEvent& r) -> const std::string& { return r.state; }},
    {"Active", [](const StoredEvent& r) -> const std::string& { return r.active; }},
    {"Last run", [](const StoredEvent& r) -> const std::string& { return r.lastRun; }},
    {"Start mode", [](const StoredEvent& r) -> const std::string& { return r.startMode; }},
    {"Kill after(min)", [](const StoredEvent& r) -> const std::string& { return r.killAfterMins; }},
    {"Last result",
     [](const StoredEvent&) -> const std::string& {
         // The last three columns have no stored field; they start empty here and are filled by
         // refresh() and fillResults().
         static const std::string filledLater;
         return filledLater;
     }},
    {"Next run",
     [](const StoredEvent&) -> const std::string& {
         static const std::string filledLater;
         return filledLater;
     }},
    {"Schedule", [](const StoredEvent&) -> const std::string& {
         static const std::string filledLater;
         return filledLater;
     }}};
constexpr int kStateColumn = 3;
constexpr int kLastRunColumn = 5;
constexpr int kActiveColumn = 4;

}  // namespace

EventTableModel::EventTableModel(ManagerCore& core, QObject* parent) : QAbstractTableModel(parent), core_(core) {
    refresh();
}

void EventTableModel::refresh() {
    std::vector<StoredEvent> records;
    try {
        records = core_.readListFile();
    } catch (const std::exception&) {
        // On a read error the rows stay as they were and no signal is sent.
        return;  // a list that cannot be read keeps the rows shown; commands report it
    }
    std::vector<Row> rows;
    rows.reserve(records.size());
    // A single time stamp serves every row, so all next-run texts are worked out for the same
    // moment.
    const ScheduleStamp now = nowStamp(SystemClock::instance());
    std::map<std::string, Summary> summaries;
    for (const StoredEvent& record : records) {
        Row row;
        row.id = QString::fromStdString(record.id);
        for (std::size_t c = 0; c < kColumns; ++c) row.cells[c] = QString::fromStdString(kGrid[c].value(record));
        // Summaries go into a fresh map, so an event that has left the list drops out of the cache
        // when this map replaces summaries_.
        const Summary& summary = summaries[record.id] = summaryOf(record, now);
        row.cells[kNextRunColumn] = summary.next;
        row.cells[kScheduleColumn] = summary.words;
        rows.push_back(std::move(row));
    }
    summaries_ = std::move(summaries);
    fillResults(rows);
    // With the same row count the rows are swapped in place and one dataChanged covers the whole
    // grid, so the view is not reset; a different count needs a full model reset.
    if (rows.size() == rows_.size()) {
        rows_ = std::move(rows);
        // An empty table has no valid index range, so no signal is sent for it.
        if (!rows_.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, kColumns - 1));
        return;
    }
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

EventTableModel::Summary EventTableModel::summaryOf(const StoredEvent& record, ScheduleStamp now) const {
    // The fields read here are joined with the 0x1f separator into a key, so that, for example,
    // "ab" followed by "c" and "a" followed by "bc" give different keys.
    const std::string source = record.cfgSave + '\x1f' + record.active + '\x1f' + record.file + '\x1f' +
                               record.fileName + '\x1f' + record.fExist + '\x1f' + record.wCheck + '\x1f' +
                               record.wUrl + '\x1f' + record.wExist + '\x1f' + record.wStr;
    const auto known = summaries_.find(record.id);
    // A cached summary is reused only while its key is unchanged and its next run has not yet
    // come, or it has none; for example, a nextAt of 10:00 serves a refresh at 09:59 but not one
    // at 10:00.
    if (known != summaries_.end() && known->second.source == source &&
        (!known->second.nextAt || now < *known->second.nextAt))
        return known->second;
    const NextRun next = nextRunOf(record, now);
    return {source, QString::fromStdString(next.text), QString::fromStdString(scheduleWordsOf(record)), next.at};
}

void EventTableModel::fillResults(std::vector<Row>& rows) {
    RunHistory* history = core_.history();
    // Without a history, the Last result cells stay empty and the ended and succeeded flags keep
    // their defaults.
    if (history == nullptr) return;
    const std::map<long long, HistoryRun> last = history->lastRuns();
    for (Row& row : rows) {
        // Rows are matched to runs by their id read as a number; toLongLong gives 0 for an id that
        // is not numeric.
        const auto found = last.find(row.id.toLongLong());
        if (found == last.end()) continue;
        row.cells[kLastResultColumn] = QString::fromStdString(runResultText(found->second));
        // The service writes its own copy of the list: what the grid's copy says of
        // the last run is old, the history is not.
        if (core_.serviceMode()) {
            const LocalDateTime start =
                toLocalDateTime(WallTime(std::chrono::milliseconds(found->second.start.startMs)));
            const LocalTimeFormat& format = LocalTimeFormat::user();
            row.cells[kLastRunColumn] = QString::fromStdString(format.shortDate(start) + " " + format.longTime(start));
        }
        // A run counts as ended when it has an end or was lost; only then does data() colour its
        // Last result cell.
        row.ended = found->second.end.has_value() || found->second.lost;
        row.succeeded = runSucceeded(found->second);
    }
}

void EventTableModel::refreshResults() {
    RunHistory* history = core_.history();
    if (rows_.empty() || history == nullptr) return;
    // Nothing recorded since the last look: nothing to read.
    const std::uint64_t version = history->version();
    // A version equal to the one at the last look means nothing new has been recorded, so no cells
    // are reread.
    if (version == resultsVersion_) return;
    resultsVersion_ = version;
    fillResults(rows_);
    // Only the span of columns from Last run to Last result is signalled, because the row set
    // itself does not change here.
    emit dataChanged(index(0, kLastRunColumn), index(rowCount() - 1, kLastResultColumn));
}

QString EventTableModel::idAt(int row) const {
    // Rows out of range, such as -1 for no selection, give an empty id.
    return row >= 0 && row < rowCount() ? rows_[static_cast<std::size_t>(row)].id : QString();
}

int EventTableModel::rowOf(const QString& id) const {
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].id == id) return static_cast<int>(i);
    // Returns -1 when no row has that id.
    return -1;
}

int EventTableModel::rowCount(const QModelIndex& parent) const {
    // A flat table has rows only under the invalid root index.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int EventTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumns; }

QVariant EventTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const Row& row = rows_[static_cast<std::size_t>(index.row())];
    const QString& text = row.cells[static_cast<std::size_t>(index.column())];
    switch (role) {
        case Qt::DisplayRole: return text;
        case Qt::ToolTipRole:
            // A cut start (a path, an address), command line or schedule is read whole here.
            if ((index.column() == 1 || index.column() == 2 || index.column() == kScheduleColumn) && !text.isEmpty())
                return text;
            return {};
        case Qt::FontRole:
            // The event name and start date-time columns are bold.
            if (index.column() <= 1) {
                QFont bold;
                bold.setBold(true);
                return bold;
            }
            return {};
        case Qt::TextAlignmentRole:
            if (index.column() == 1) return int(Qt::AlignCenter);
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        case Qt::BackgroundRole:
            // The Active cell gets the disabled colour only for "Disabled"; the State cell gets
            // the waiting colour only for "Waiting"; any other text in either gets the good
            // colour.
            if (index.column() == kActiveColumn) return text == "Disabled" ? colors::kDisabledCell : colors::kGoodCell;
            if (index.column() == kStateColumn) return text == "Waiting" ? colors::kWaitingCell : colors::kGoodCell;
            if (index.column() == kLastResultColumn && row.ended)
                return row.succeeded ? colors::kGoodCell : colors::kFailedCell;
            return {};
        case Qt::ForegroundRole:
            if (index.column() == kActiveColumn || index.column() == kStateColumn ||
                index.column() == kLastResultColumn)
                return QColor(Qt::black);
            return {};
        default: return {};
    }
}

QVariant EventTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Only horizontal display captions are returned; rows have no header text.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kColumns) return {};
    return QString::fromLatin1(kGrid[section].title);
}

}  // namespace orvalo
