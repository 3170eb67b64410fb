// The grid's model: the manager's list as its eight columns, with the colours of the
// "Active" and "State" cells, a ninth, "Last result", from the run history
// (green for exit 0, red for any other end), then "Next run" and "Schedule" in
// words (event_summary.h). It shows a copy of the rows read
// through the core from the list file, which is always replaced whole, so neither
// painting nor a refresh ever waits for a run that is writing the list.
#pragma once

#include <QAbstractTableModel>
#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "manager/core/manager_core.h"

namespace orvalo {

class EventTableModel : public QAbstractTableModel {
public:
    static constexpr int kColumns = 11;
    static constexpr int kLastResultColumn = 8;
    static constexpr int kNextRunColumn = 9;    // when it runs next, in words
    static constexpr int kScheduleColumn = 10;  // its schedule, in words
    explicit EventTableModel(ManagerCore& core, QObject* parent = nullptr);

    // Takes a fresh copy of the list file and the last results.
    void refresh();
    // Takes the last results only (they change without the list).
    void refreshResults();
    // The event ID of a row; empty text when there is no such row.
    QString idAt(int row) const;
    int rowOf(const QString& id) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    struct Row {
        QString id;
        std::array<QString, kColumns> cells;
        bool succeeded = false;  // the last run's
        bool ended = false;
    };
    // The last result cells of the rows.
    void fillResults(std::vector<Row>& rows);
    // The "Next run" and "Schedule" texts of a record: read from its schedule only
    // when the record changed or the moment named has come, since the grid is
    // refreshed after every change of the list, each run's included.
    struct Summary {
        std::string source;  // the record's fields the texts come from
        QString next;
        QString words;
        std::optional<ScheduleStamp> nextAt;
    };
    Summary summaryOf(const StoredEvent& record, ScheduleStamp now) const;
    std::map<std::string, Summary> summaries_;  // by event ID, of the rows shown
    ManagerCore& core_;
    std::vector<Row> rows_;
    std::uint64_t resultsVersion_ = 0;
};

}  // namespace orvalo
