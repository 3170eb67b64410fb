/*
 * Gives each EventColumn its header name by indexing StoredEvent::kFields, and its width by
 * indexing the parsed event list field definition; both follow the enum's order. The reader and
 * writer helpers pass that name on to the table's by-name calls.
 */
#include "eventlist/event_column.h"

#include <vector>

#include "eventlist/csv_column.h"
#include "eventlist/stored_event.h"

namespace orvalo {

// Ties the enum's length to the stored field count, so a field added on only one side stops the
// build.
static_assert(static_cast<std::size_t>(EventColumn::RunMailTo) + 1 == std::tuple_size_v<decltype(StoredEvent::kFields)>,
              "one column for each stored field");

std::string_view columnName(EventColumn column) { return StoredEvent::kFields[static_cast<std::size_t>(column)].name; }

std::size_t columnWidth(EventColumn column) {
    // The definition is parsed once, on the first call; at() throws std::out_of_range when it has
    // fewer columns than the enum.
    static const std::vector<CsvColumn> columns = parseCsvFieldDef(kEventListFieldDef, ';');
    return columns.at(static_cast<std::size_t>(column)).size;
}

std::string columnText(const CsvDataSet& table, EventColumn column) { return table.value(columnName(column)); }

void setColumnText(CsvDataSet& table, EventColumn column, std::string_view text) {
    table.setValue(columnName(column), text);
}

CsvField columnField(CsvDataSet& table, EventColumn column) { return table.fieldByName(columnName(column)); }

bool locateEvent(CsvDataSet& table, long long id) {
    // A row found by ID but marked deleted counts as not found.
    return table.locate(columnName(EventColumn::Id), std::to_string(id)) &&
           columnText(table, EventColumn::Active) != kActiveDeleted;
}

}  // namespace orvalo
