// The shipped state schema held to the tool's property table: the members
// it names are the table's (and DSC's own), and for each property it allows
// the values the table's check takes, and in what state get reports also
// the one value that is only reported. engines.SchemaAgreesWithTheTool
// judges documents with both; this finds the property or value that no
// document there names.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>
#include <string>

#include "property_table.h"
#include "source_file.h"
#include "state_document.h"

namespace {

using Json = nlohmann::json;
using Values = std::set<std::string>;  // each value as its JSON text

const Json& Schema() {
    static const Json schema = Json::parse(zktest::ReadSourceFile(ZK_STATE_SCHEMA_FILE));
    return schema;
}

// A part of the schema with its local $ref followed ("#/$defs/level").
const Json& Resolved(const Json& part) {
    if (!part.contains("$ref")) return part;
    const std::string ref = part["$ref"];
    EXPECT_EQ(ref.rfind("#/", 0), 0u) << ref;
    return Resolved(Schema().at(Json::json_pointer(ref.substr(1))));
}

// The values a part allows: its enum, its const, both booleans of a
// boolean, every alternative of anyOf.
Values Allowed(const Json& at) {
    const Json& part = Resolved(at);
    Values values;
    if (part.contains("enum"))
        for (const auto& value : part["enum"]) values.insert(value.dump());
    if (part.contains("const")) values.insert(part["const"].dump());
    if (part.value("type", "") == "boolean") values.insert({"true", "false"});
    if (part.contains("anyOf"))
        for (const auto& alternative : part["anyOf"]) values.merge(Allowed(alternative));
    return values;
}

// The property's part of a document schema (the desired one, or
// #/$defs/reported).
const Json& PartOf(const Json& document, const zktirnctl::PropertyRow& row) {
    const Json& member = Resolved(document.at("properties").at(std::string(row.member)));
    return row.group ? member.at("properties").at(std::to_string(*row.group)) : member;
}

Values AllowedByTheTable(const zktirnctl::PropertyRow& row) {
    Values values;
    for (const auto& value : row.allowed(row)) values.insert(value.dump());
    return values;
}

TEST(SchemaTable, MembersAreTheTablesAndDscs) {
    const Json& properties = Schema().at("properties");
    EXPECT_EQ(Schema().value("additionalProperties", true), false);
    for (const auto& item : properties.items()) {
        bool inTable = false;
        for (const auto& row : zktirnctl::PropertyRows()) inTable = inTable || row.member == item.key();
        EXPECT_TRUE(inTable || zktirnctl::IsDscMember(item.key())) << "the schema's " << item.key() << " has no row";
    }
    for (const auto& row : zktirnctl::PropertyRows()) {
        SCOPED_TRACE(zktirnctl::PointerOf(row.property));
        ASSERT_TRUE(properties.contains(std::string(row.member))) << "the schema lacks the member";
        if (!row.group) continue;
        // A member of groups names exactly the groups that have rows.
        const Json& member = Resolved(properties.at(std::string(row.member)));
        EXPECT_EQ(member.value("additionalProperties", true), false);
        for (const auto& item : member.at("properties").items()) {
            bool hasRow = false;
            for (const auto& other : zktirnctl::PropertyRows())
                hasRow = hasRow || (other.member == row.member && other.group && std::to_string(*other.group) == item.key());
            EXPECT_TRUE(hasRow) << "the schema's group " << item.key() << " has no row";
        }
        EXPECT_TRUE(member.at("properties").contains(std::to_string(*row.group))) << "the schema lacks the group";
    }
}

TEST(SchemaTable, EachPropertyAllowsWhatTheTableTakes) {
    const Json& reported = Schema().at("$defs").at("reported");
    for (const auto& row : zktirnctl::PropertyRows()) {
        SCOPED_TRACE(zktirnctl::PointerOf(row.property));
        const Values allowed = AllowedByTheTable(row);
        EXPECT_EQ(Allowed(PartOf(Schema(), row)), allowed);
        Values reportable = allowed;
        if (!row.onlyReported.empty()) reportable.insert(Json(row.onlyReported).dump());
        EXPECT_EQ(Allowed(PartOf(reported, row)), reportable) << "in #/$defs/reported";
    }
}

// The descriptions tell people where each value is stored, and where the
// permission that can refuse it lives.
TEST(SchemaTable, DescriptionsNameTheFiles) {
    for (const auto& row : zktirnctl::PropertyRows()) {
        SCOPED_TRACE(zktirnctl::PointerOf(row.property));
        const std::string description = Schema().at("properties").at(std::string(row.member)).value("description", "");
        for (const std::string_view file : {row.file, row.permissionFile}) {
            if (file.empty()) continue;
            EXPECT_NE(description.find(file), std::string::npos) << file;
        }
    }
}

}  // namespace
