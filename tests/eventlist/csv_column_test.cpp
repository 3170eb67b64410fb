/*
 * Checks the two parsers that a CSV table builds its columns from. parseCsvFieldDef turns a
 * separator-split list of NAME[:type[size]] entries into columns. parseCsvKeyDef marks some of
 * those columns as key columns and returns their indexes. Both report a bad definition by throwing
 * CsvDataSetError with a fixed message, and the tests compare that message word for word.
 */
#include "eventlist/csv_column.h"

#include <gtest/gtest.h>

#include "eventlist/csv_data_set_error.h"

namespace orvalo {
namespace {

TEST(CsvFieldDef, ParsesNamesTypesAndSizes) {
    const auto columns = parseCsvFieldDef("ID:$20;NAME;NOTE:abc;WHEN:@;COUNT:%5;Z:$x;N:$-4;W:Wide", ';');
    struct Expected {
        const char* name;
        char type;
        std::size_t size;
    };
    // An entry with no type, with a letter that is no type character, or with a size that is not a
    // positive number gets '$' and 80. 'ID:$20' keeps its 20, and 'COUNT:%5' keeps its own type
    // and 5.
    const Expected expected[] = {{"ID", '$', 20},   {"NAME", '$', 80}, {"NOTE", '$', 80}, {"WHEN", '@', 80},
                                 {"COUNT", '%', 5}, {"Z", '$', 80},    {"N", '$', 80},    {"W", '$', 80}};
    ASSERT_EQ(columns.size(), std::size(expected));
    for (std::size_t i = 0; i < columns.size(); ++i) {
        EXPECT_EQ(columns[i].name, expected[i].name);
        EXPECT_EQ(columns[i].typeChar, expected[i].type) << expected[i].name;
        EXPECT_EQ(columns[i].size, expected[i].size) << expected[i].name;
        // No column has a position yet after parsing alone.
        EXPECT_EQ(columns[i].position, -1);
    }
}

TEST(CsvFieldDef, RefusesBadDefinitionsWithTheirMessages) {
    struct Case {
        const char* definition;
        const char* message;
    };
    // A digit or '+' after the colon is refused as a type, unlike the letters above. An empty name
    // anywhere, or an empty definition, is also an error.
    const Case cases[] = {
        {"", "Field Definition Error. CsvFieldDef, FieldDefs, and file contents must match"},
        {"ID:2", "Invalid field type character: 2"},
        {"ID:+20", "Invalid field type character: +"},
        {"ID;:$20", "Unexpected error parsing CSV Field Definitions"},
        {"ID;;NAME", "Unexpected error parsing CSV Field Definitions"},
    };
    for (const auto& c : cases) {
        try {
            parseCsvFieldDef(c.definition, ';');
            ADD_FAILURE() << c.definition;
        } catch (const CsvDataSetError& e) {
            EXPECT_STREQ(e.what(), c.message) << c.definition;
        }
    }
}

TEST(CsvKeyDef, MarksKeyColumnsAndRefusesBadNames) {
    auto columns = parseCsvFieldDef("ID;NAME;DATE", ';');
    // Key names match without regard to case, and the indexes come back in key-definition order,
    // DATE before ID, not in column order.
    EXPECT_EQ(parseCsvKeyDef(columns, "date;id", ';'), (std::vector<int>{2, 0}));
    EXPECT_TRUE(columns[0].key && columns[2].key && !columns[1].key);
    // An empty key definition marks nothing and returns no indexes.
    EXPECT_TRUE(parseCsvKeyDef(columns, "", ';').empty());

    struct Case {
        const char* keys;
        const char* message;
    };
    const Case cases[] = {
        {"ID;NAME;DATE;ID", "Invalid CsvKeyDef property. InternalInitFieldDefs failed"},
        {"ID;", "Internal Error parsing CsvKeyDef. InternalInitFieldDefs failed"},
        {"KEY", "CsvKeyDef contains field 'KEY' which is not defined. InternalInitFieldDefs failed"},
    };
    for (const auto& c : cases) {
        try {
            parseCsvKeyDef(columns, c.keys, ';');
            ADD_FAILURE() << c.keys;
        } catch (const CsvDataSetError& e) {
            EXPECT_STREQ(e.what(), c.message) << c.keys;
        }
    }
}

}  // namespace
}  // namespace orvalo
