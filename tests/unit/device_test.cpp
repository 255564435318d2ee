// The device document and roles: type names, the spec sections, role
// resolution with the Integer normalisation, the `Role` JSON form, command
// encoding, status decoding, the role description, the scale factor and the
// cover word map. Results are compared as written JSON, where 5 and 5.0
// differ.
#include <gtest/gtest.h>

#include "json_support.h"

#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/device.h"
#include "json/reader.h"
#include "json/writer.h"

namespace orvo::data {
namespace {

using json::Value;

using orvo::testing::parse;

// Reads a role from its JSON text, object or array form, so the tables below can give roles as
// plain strings. Text that does not parse into a role is reported as a failure, and the caller
// still gets a default-constructed Role, so the remaining rows of a table run too.
Role role_of(const char* text) {
  auto role = Role::from_json(parse(text));
  // EXPECT and not ASSERT, because the fatal assertions of GoogleTest return without a value and
  // so compile only in functions returning void.
  EXPECT_TRUE(role.ok()) << text;
  // The value is taken out only after ok() has been checked; the result is a local that is not
  // used again, so moving from it is fine.
  return role.ok() ? std::move(role).value() : Role{};
}

// The fields of a role on one line: code, kind, spec and report_type.
std::string fields(const Role& role) {
  // The last two fields go through the JSON writer and the first two do not, so a text report type
  // shows with its quotes and a missing one as null: `c Enum {"range":["f"]} "r"` against `c Json
  // null null`.
  return role.code + " " + role.kind + " " + json::write(role.spec) + " " + json::write(role.report_type);
}

// "none" for no match, "error: " and the message for an error, else the role.
std::string resolved(const Value& device, const std::vector<std::string>& candidates,
                     std::string_view wanted, bool writable) {
  // The result has three outcomes in two layers: an error, or an optional that is empty when
  // nothing matched, or that holds the role. Each layer has to be checked before the next one is
  // opened.
  auto result = resolve_role(device, candidates, wanted, writable);
  if (!result.ok()) return "error: " + result.message();
  if (!result->has_value()) return "none";
  // The first star opens the result and the second the optional inside it; both are known to hold
  // something here.
  return fields(**result);
}

// The empty string is the answer for a text that names no type. Both spellings of a type give the
// capitalised name, and the text is matched as it stands: " bool" and "bool " are not trimmed and
// find nothing.
TEST(DeviceTypeName, ExactCaseSensitiveTable) {
  const std::pair<const char*, const char*> table[] = {
      {"Boolean", "Boolean"}, {"bool", "Boolean"},  {"Enum", "Enum"},     {"enum", "Enum"},
      {"Integer", "Integer"}, {"value", "Integer"}, {"Bitmap", "Bitmap"}, {"bitmap", "Bitmap"},
      {"Json", "Json"},       {"json", "Json"},     {"Raw", "Raw"},       {"raw", "Raw"},
      {"String", "String"},   {"string", "String"},
      // Neither lower-case "boolean" nor "integer" is a type text.
      {"boolean", ""}, {"integer", ""}, {"BOOL", ""}, {"Value", ""}, {" bool", ""},
      {"bool ", ""}, {"", ""}, {"JSON", ""},
  };
  for (const auto& [text, canonical] : table) EXPECT_EQ(canonical_type_name(text), canonical) << text;
}

// Sections that are missing are appended in the order function, status_range, status. With
// {"status":[]} the bad status is replaced where it stands, and the other two follow it. A null
// document becomes an object with all three.
TEST(DeviceSpecSections, EnsuredInPlace) {
  // The last row has a function section that is a string holding "{}". It is replaced by an empty
  // object like every other non-object here; that its text would parse as one makes no difference
  // in the result.
  const std::pair<const char*, const char*> table[] = {
      {"{}", R"({"function":{},"status_range":{},"status":{}})"},
      {"null", R"({"function":{},"status_range":{},"status":{}})"},
      {R"({"status":[]})", R"({"status":{},"function":{},"status_range":{}})"},
      // A present member keeps its place; objects are left alone.
      {R"({"id":"d","status":5,"function":{"a":1},"status_range":null,"category":"x"})",
       R"({"id":"d","status":{},"function":{"a":1},"status_range":{},"category":"x"})"},
      {R"({"status_range":{"b":{}},"function":"{}"})",
       R"({"status_range":{"b":{}},"function":{},"status":{}})"},
  };
  for (const auto& [input, expected] : table) {
    // The call changes its argument, so each row needs a fresh, non-const document.
    Value device = parse(input);
    ensure_spec_sections(device);
    EXPECT_EQ(json::write(device), expected) << input;
  }
}

// Null is accepted as an empty document in the table above, but an array is not converted: the
// call throws instead of reporting through a result value.
TEST(DeviceSpecSections, NonObjectDocumentIsAFault) {
  Value device = parse("[1]");
  EXPECT_THROW(ensure_spec_sections(device), std::logic_error);
}

// One search: a device document as text, the codes to try in order of preference, the canonical
// type wanted, and the answer in the form resolved() gives. With writable true the function
// section is searched before status_range, with false after it.
struct ResolutionCase {
  const char* device;
  // Order matters: a code earlier in the list wins even when it is found only in the section
  // searched second.
  std::vector<std::string> candidates;
  const char* wanted;
  bool writable;
  const char* expected;
};

// Covers the search order, which entries are passed over, and where a bad Integer description ends
// the search with an error instead. "Nothing matched" and "error" are different answers, and the
// rows keep them apart.
TEST(RoleResolution, SearchAndAcceptance) {
  // "c" in both sections with different type texts and descriptions.
  const char* both =
      R"({"function":{"c":{"type":"Enum","values":{"range":["f"]}}},)"
      R"("status_range":{"c":{"type":"enum","values":{"range":["s"]},"report_type":"r"}}})";
  // For Integer rows, a null member counts as missing, and the check for missing members runs
  // before any conversion: min "x" with no step is reported as a missing field, not as an invalid
  // min. Conversion then follows the fixed order min, max, scale, step, whatever the order in the
  // document: the row that lists step first and has four bad members still names min.
  const ResolutionCase table[] = {
      {R"({"function":{"c":{"type":"value","values":{"min":0,"max":9,"scale":0,"step":1}}}})",
       {"c"}, "Integer", true, R"(c Integer {"min":0,"max":9,"scale":0,"step":1} null)"},
      {R"({"function":{"c":{"type":"boolean"}}})", {"c"}, "Boolean", true, "none"},
      {R"({"function":{"c":{"type":"bool"}}})", {"c"}, "Boolean", true, "c Boolean null null"},
      // The wanted type is a canonical name: a type text is no wanted type, and
      // an entry without a canonical name never matches.
      {R"({"function":{"c":{"type":"bool"}}})", {"c"}, "bool", true, "none"},
      {R"({"function":{"c":{"type":"bogus"}}})", {"c"}, "", true, "none"},
      {R"({"function":{"c":{"type":5}}})", {"c"}, "Boolean", true, "none"},
      {R"({"function":{"c":{"values":{}}}})", {"c"}, "Boolean", true, "none"},
      {both, {"c"}, "Enum", true, R"(c Enum {"range":["f"]} "r")"},
      {both, {"c"}, "Enum", false, R"(c Enum {"range":["s"]} "r")"},
      // The section searched first may not have the code, or not with that type.
      {R"({"status_range":{"c":{"type":"Json","report_type":1}}})", {"c"}, "Json", true,
       "c Json null 1"},
      {R"({"function":{"c":{"type":"Raw","values":"x"}},"status_range":{"c":{"type":"String"}}})",
       {"c"}, "String", true, "c String null null"},
      // Candidates come first, sections second.
      {R"({"function":{"b":{"type":"Raw"}},"status_range":{"a":{"type":"Raw"}}})", {"a", "b"}, "Raw",
       true, "a Raw null null"},
      {R"({"function":{"b":{"type":"Raw"}}})", {"a", "b"}, "Raw", true, "b Raw null null"},
      {R"({"function":{"a":{"type":"Raw"}}})", {}, "Raw", true, "none"},
      // Descriptions are read as embedded JSON; kinds without one take any.
      {R"({"function":{"c":{"type":"String","values":"{\"maxlen\":8}"}}})", {"c"}, "String", true,
       R"(c String {"maxlen":8} null)"},
      {R"({"function":{"c":{"type":"Json","values":"{"}}})", {"c"}, "Json", true, "c Json null null"},
      {R"({"function":{"c":{"type":"Boolean","values":{}}}})", {"c"}, "Boolean", true,
       "c Boolean {} null"},
      // An empty Enum, Bitmap or Integer description skips the section.
      {R"({"function":{"c":{"type":"Enum","values":{}}},)"
       R"("status_range":{"c":{"type":"Enum","values":"{\"range\":[\"a\"]}"}}})",
       {"c"}, "Enum", true, R"(c Enum {"range":["a"]} null)"},
      {R"({"function":{"a":{"type":"Enum","values":"{"},"b":{"type":"Enum","values":{"range":[]}}}})",
       {"a", "b"}, "Enum", true, R"(b Enum {"range":[]} null)"},
      {R"({"function":{"c":{"type":"Enum","values":""}}})", {"c"}, "Enum", true, "none"},
      {R"({"function":{"c":{"type":"Bitmap"}}})", {"c"}, "Bitmap", true, "none"},
      {R"({"function":{"c":{"type":"Bitmap","values":{"label":[]}}}})", {"c"}, "Bitmap", true,
       R"(c Bitmap {"label":[]} null)"},
      {R"({"function":{"c":{"type":"Integer","values":{}}}})", {"c"}, "Integer", true, "none"},
      // A truthy description that is not an object has none of the fields.
      {R"({"function":{"c":{"type":"Integer","values":[1]}}})", {"c"}, "Integer", true,
       "error: schema c: missing integer field"},
      // The Integer normalisation: presence of all four, then conversion in order.
      {R"({"function":{"t":{"type":"Integer","values":)"
       R"("{\"min\":\"0\",\"max\":\" 100 \",\"scale\":0,\"step\":1,\"unit\":\"C\"}"}}})",
       {"t"}, "Integer", true, R"(t Integer {"min":0,"max":100,"scale":0,"step":1,"unit":"C"} null)"},
      {R"({"function":{"t":{"type":"Integer","values":{"min":0,"max":100,"scale":0}}}})", {"t"},
       "Integer", true, "error: schema t: missing integer field"},
      {R"({"function":{"t":{"type":"Integer","values":{"min":0,"max":100,"scale":0,"step":null}}}})",
       {"t"}, "Integer", true, "error: schema t: missing integer field"},
      {R"({"function":{"t":{"type":"Integer","values":{"min":0,"max":"1e3","scale":0,"step":1}}}})",
       {"t"}, "Integer", true, "error: schema t: invalid integer max"},
      {R"({"function":{"t":{"type":"Integer","values":{"min":"x","max":100,"scale":0}}}})", {"t"},
       "Integer", true, "error: schema t: missing integer field"},
      {R"({"function":{"t":{"type":"Integer","values":{"step":[],"scale":{},"max":"y","min":"x"}}}})",
       {"t"}, "Integer", true, "error: schema t: invalid integer min"},
      {R"({"function":{"t":{"type":"Integer","values":{"min":0,"max":1,"scale":0,"step":"."}}}})",
       {"t"}, "Integer", true, "error: schema t: invalid integer step"},
      // An error stops the search even when a later candidate would match.
      {R"({"function":{"a":{"type":"Integer","values":{"min":0}},)"
       R"("b":{"type":"Integer","values":{"min":0,"max":1,"scale":0,"step":1}}}})",
       {"a", "b"}, "Integer", true, "error: schema a: missing integer field"},
      {"{}", {"c"}, "Raw", false, "none"},
      {R"({"function":[],"status_range":"x"})", {"c"}, "Raw", false, "none"},
  };
  // The message includes the writable flag because two rows share the same device and wanted type
  // and differ in that flag alone.
  for (const auto& row : table)
    EXPECT_EQ(resolved(parse(row.device), row.candidates, row.wanted, row.writable), row.expected)
        << row.device << " wanting " << row.wanted << (row.writable ? " writable" : "");
}

// Numbers and strings follow different rules. A number is cut toward zero and clamped to the
// signed 64-bit range, so 2.9 gives 2 and 9223372036854775808.0 gives 9223372036854775807. A
// string must be, after trimming, an optional sign and ASCII digits that fit the range:
// "9223372036854775808" is invalid and is not clamped, and "1.0" is invalid and is not truncated.
TEST(RoleResolution, IntegerMemberConversion) {
  // Each row is the text of "scale", given with min 0, max 1 and step 1.
  const std::pair<const char*, const char*> table[] = {
      {"5", "5"},
      {"-5", "-5"},
      {"2.9", "2"},
      {"-2.9", "-2"},
      {"-0.0", "0"},
      {"1e300", "9223372036854775807"},
      {"-1e300", "-9223372036854775808"},
      {"9223372036854775808.0", "9223372036854775807"},
      {"18446744073709551615", "9223372036854775807"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"true", "1"},
      {"false", "0"},
      {R"("42")", "42"},
      {R"("+42")", "42"},
      {R"("-42")", "-42"},
      {R"("007")", "7"},
      {R"("-0")", "0"},
      {R"("9223372036854775807")", "9223372036854775807"},
      {R"("-9223372036854775808")", "-9223372036854775808"},
      {R"(" \t\n\r42\f\u000b")", "42"},
      // Surrounding white space is Unicode White_Space, not only ASCII blanks.
      {R"("\u00a0\u300042\u2028\u0085")", "42"},
      {R"("9223372036854775808")", "invalid"},
      {R"("-9223372036854775809")", "invalid"},
      {R"("99999999999999999999")", "invalid"},
      {R"("")", "invalid"},
      {R"("  ")", "invalid"},
      {R"("+")", "invalid"},
      {R"("-")", "invalid"},
      {R"("+-1")", "invalid"},
      {R"("--1")", "invalid"},
      {R"("4 2")", "invalid"},
      {R"("1.0")", "invalid"},
      {R"("1e3")", "invalid"},
      {R"("0x10")", "invalid"},
      {R"("- 1")", "invalid"},
      {R"("\u200b42")", "invalid"},  // zero width space is not White_Space
      {R"("\u0663")", "invalid"},    // a digit, but not an ASCII one
      {"[]", "invalid"},
      {"{}", "invalid"},
  };
  for (const auto& [scale, expected] : table) {
    // The row text is spliced in unquoted, so string rows bring their own quotes: the row "42"
    // makes "scale":"42". The other three members convert without error, which leaves scale as the
    // one member that can fail. The first literal is wrapped in std::string because two C strings
    // cannot be joined with +.
    const std::string device = std::string(R"({"function":{"n":{"type":"Integer","values":)") +
                               R"({"min":0,"max":1,"scale":)" + scale + R"(,"step":1}}}})";
    auto result = resolve_role(parse(device), std::vector<std::string>{"n"}, "Integer", true);
    std::string got;
    // Just the exact message expected for scale is shortened to "invalid". Any other message is
    // kept whole, so an error about the wrong member or the wrong code fails the row and shows
    // itself in the output.
    if (!result.ok()) got = result.message() == "schema n: invalid integer scale" ? "invalid" : result.message();
    else if (!result->has_value()) got = "none";
    else got = json::write((*result)->spec.get("scale"));
    EXPECT_EQ(got, expected) << scale;
  }
}

// The four members all need converting ("0" to 0, 1.5 to 1, true to 1, " 1" to 1), so a conversion
// done inside the document would show in its text. The status_range entry has an empty
// description, which does not matter here since the function entry already matched; it still
// supplies the report type "sum".
TEST(RoleResolution, NormalisesItsOwnCopy) {
  const Value device = parse(
      R"({"function":{"t":{"type":"Integer","values":{"min":"0","max":1.5,"scale":true,"step":" 1"}}},)"
      R"("status_range":{"t":{"type":"Integer","values":"{}","report_type":"sum"}}})");
  // The document is compared as written text, not as a value, so a changed member order would be
  // noticed as well.
  const std::string before = json::write(device);
  const std::vector<std::string> candidates = {"t"};
  EXPECT_EQ(resolved(device, candidates, "Integer", true),
            R"(t Integer {"min":0,"max":1,"scale":1,"step":1} "sum")");
  EXPECT_EQ(json::write(device), before);
}

// A role can be read from an object or from an array of exactly four elements, and is written back
// as an object in the fixed order code, kind, spec, report_type, as the row with the reversed
// members shows. Too few and too many elements give different messages.
TEST(RoleJson, BothForms) {
  // Records ignore members they do not know, so "extra" is dropped; all four
  // fields are required, and null is a present value.
  const std::pair<const char*, const char*> table[] = {
      {R"({"code":"c","kind":"Integer","spec":{"min":0},"report_type":"sum"})",
       R"({"code":"c","kind":"Integer","spec":{"min":0},"report_type":"sum"})"},
      {R"({"report_type":null,"spec":null,"kind":"Raw","code":"c"})",
       R"({"code":"c","kind":"Raw","spec":null,"report_type":null})"},
      {R"({"code":"c","kind":"Raw","spec":[1],"report_type":2,"extra":{}})",
       R"({"code":"c","kind":"Raw","spec":[1],"report_type":2})"},
      {R"(["c","Enum",{"range":["a"]},null])",
       R"({"code":"c","kind":"Enum","spec":{"range":["a"]},"report_type":null})"},
      {R"(["c","Enum",{}])", "invalid length 3, expected struct Role with 4 elements"},
      {"[]", "invalid length 0, expected struct Role with 4 elements"},
      {R"(["c","Enum",{},null,5])", "invalid length 5, expected fewer elements in array"},
      {R"([5,"Enum",{},null])", "invalid type: integer `5`, expected a string"},
      {R"({"code":"c","spec":{},"report_type":null})", "missing field `kind`"},
      {R"({"code":"c","kind":"Raw","spec":{}})", "missing field `report_type`"},
      {R"({"kind":"Raw","spec":{},"report_type":null})", "missing field `code`"},
      {R"({"code":"c","kind":"Raw","report_type":null})", "missing field `spec`"},
      {R"({"code":"c","kind":null,"spec":{},"report_type":null})",
       "invalid type: null, expected a string"},
      {R"({"code":["c"],"kind":"Raw","spec":{},"report_type":null})",
       "invalid type: sequence, expected a string"},
      {"5", "invalid type: integer `5`, expected struct Role"},
      {R"("c")", R"(invalid type: string "c", expected struct Role)"},
      {"null", "invalid type: null, expected struct Role"},
  };
  for (const auto& [input, expected] : table) {
    auto role = Role::from_json(parse(input));
    // Success gives the written role and failure the message, so one expected column serves both,
    // and a row that succeeds or fails against expectation prints what it got.
    EXPECT_EQ(role.ok() ? json::write(role->to_json()) : role.message(), expected) << input;
  }
}

// Shared by the command, status and cover word map tables. In the last of these, input is the
// choice of map names. For commands, expected is either written JSON or the error message; a JSON
// string keeps its quotes, so the two cannot be confused.
struct RoleCase {
  const char* role;   // the array form
  const char* input;  // a value or a status object
  const char* expected;
};

// For an Integer role the value is multiplied by ten to the power of scale, rounded half to even,
// and only then checked against min and max, which are in raw units. With scale 1, 100.1 becomes
// 1001 and is over 1000, while -0.05 becomes -0.5, rounds to zero and passes. A boolean counts as
// 1 or 0, so true is sent as 10. Inversion is done in raw units too: 30 becomes 300, then 1000 -
// 300 = 700.
TEST(RoleCommand, Encoding) {
  const char* tenths = R"(["c","Integer",{"min":0,"max":1000,"scale":1,"step":1},null])";
  const char* inverted = R"(["c","Integer",{"min":0,"max":100,"scale":0,"step":1,"inverted":true},null])";
  // An Enum command must be a string found in the range array, with case respected. The number 1
  // is refused even when the range holds 1, which is stricter than status decoding below.
  const char* enumeration = R"(["c","Enum",{"range":["open","close"]},null])";
  const RoleCase table[] = {
      {tenths, "2.25", "22"},  // 22.5 rounds to the even 22
      {tenths, "2.75", "28"},
      {tenths, "100", "1000"},
      {tenths, "100.1", "value out of range"},
      {tenths, "-0.05", "0"},  // -0.5 rounds to -0, which is in range and written 0
      {tenths, "-0.06", "value out of range"},
      {tenths, "1e300", "value out of range"},
      {tenths, "true", "10"},
      {tenths, "false", "0"},
      {tenths, R"("5")", "invalid numeric value"},
      {tenths, "null", "invalid numeric value"},
      {tenths, "[1]", "invalid numeric value"},
      {inverted, "30", "70"},
      {inverted, "101", "value out of range"},
      {R"(["c","Integer",{"min":0,"max":1000,"scale":1,"step":1,"inverted":true},null])", "30", "700"},
      // Only the boolean true inverts.
      {R"(["c","Integer",{"min":0,"max":100,"scale":0,"step":1,"inverted":"true"},null])", "30", "30"},
      {R"(["c","Integer",{"min":0,"max":100,"scale":0,"step":1,"inverted":1},null])", "30", "30"},
      {R"(["c","Integer",{"min":-100,"max":100,"scale":2,"step":1},null])", "-0.5", "-50"},
      {R"(["c","Integer",{"min":-100,"max":100,"scale":2,"step":1},null])", "-1.01", "value out of range"},
      {enumeration, R"("open")", R"("open")"},
      {enumeration, R"("OPEN")", "invalid enum value"},
      {enumeration, "1", "invalid enum value"},
      {R"(["c","Enum",{"range":[1]},null])", "1", "invalid enum value"},
      {R"(["c","Enum",{"range":"open"},null])", R"("open")", "invalid enum value"},
      {R"(["c","Enum",null,null])", R"("open")", "invalid enum value"},
      {R"(["c","Boolean",null,null])", "true", "true"},
      {R"(["c","Boolean",null,null])", "false", "false"},
      {R"(["c","Boolean",null,null])", "1", "invalid boolean value"},
      {R"(["c","Boolean",null,null])", R"("true")", "invalid boolean value"},
      {R"(["c","String",null,null])", R"({"a":1})", R"({"a":1})"},
      {R"(["c","Bitmap",{"label":[]},null])", "5.0", "5.0"},
      {R"(["c","Json",null,null])", "null", "null"},
  };
  // String, Bitmap and Json values pass through unchanged, kind of number included, which is why
  // the Bitmap row expects 5.0 and not 5.
  for (const auto& row : table) {
    auto raw = encode_command(role_of(row.role), parse(row.input));
    EXPECT_EQ(raw.ok() ? json::write(*raw) : raw.message(), row.expected) << row.role << " " << row.input;
  }
}

// Decoding has no error result: a status that is missing, out of range or of the wrong kind gives
// null. An Integer status must be an integer or a boolean, so 25.0 is refused although 25 is
// accepted, and the answer is always a floating number or null. The limits are inclusive and apply
// to the raw number: 100 passes, 101 does not.
TEST(RoleStatus, Decoding) {
  const char* whole = R"(["c","Integer",{"min":0,"max":100,"scale":0,"step":1},null])";
  const char* tenths = R"(["c","Integer",{"min":0,"max":1000,"scale":1,"step":1},null])";
  // Inversion comes before the division by the scale factor: in the row with scale 1 and max 1000,
  // the raw 250 becomes 750 and then 75.0.
  const char* inverted = R"(["c","Integer",{"min":0,"max":100,"scale":0,"step":1,"inverted":true},null])";
  // A boolean status may also arrive as a number equal to 0 or 1, and it is returned as it came: 1
  // stays 1 and 1.0 stays 1.0, neither turned into true.
  const char* boolean = R"(["c","Boolean",null,null])";
  // The number 1 in the range shows that matching keeps number kinds apart: a status of 1 is
  // found, a status of 1.0 is not.
  const char* enumeration = R"(["c","Enum",{"range":["a","b",1]},null])";
  const RoleCase table[] = {
      {whole, R"({"c":25})", "25.0"},
      {whole, R"({"c":25.5})", "null"},
      {whole, R"({"c":25.0})", "null"},
      {whole, R"({"c":101})", "null"},
      {whole, R"({"c":100})", "100.0"},
      {whole, R"({"c":0})", "0.0"},
      {whole, R"({"c":-1})", "null"},
      {whole, R"({"c":"25"})", "null"},
      {whole, R"({"c":true})", "1.0"},
      {whole, R"({"c":false})", "0.0"},
      {whole, R"({"c":null})", "null"},
      {whole, R"({"d":25})", "null"},
      {whole, R"([25])", "null"},
      {tenths, R"({"c":225})", "22.5"},
      {inverted, R"({"c":70})", "30.0"},
      {R"(["c","Integer",{"min":0,"max":1000,"scale":1,"step":1,"inverted":true},null])", R"({"c":250})",
       "75.0"},
      {R"(["c","Integer",{"min":-5,"max":5,"scale":0,"step":1},null])", R"({"c":-5})", "-5.0"},
      // A scale factor of 0 makes the result non-finite.
      {R"(["c","Integer",{"min":0,"max":10,"scale":-1000,"step":1},null])", R"({"c":5})", "null"},
      {enumeration, R"({"c":"a"})", R"("a")"},
      {enumeration, R"({"c":"c"})", "null"},
      {enumeration, R"({"c":1})", "1"},
      {enumeration, R"({"c":1.0})", "null"},
      {R"(["c","Enum",{"range":"a"},null])", R"({"c":"a"})", "null"},
      {boolean, R"({"c":2})", "null"},
      {boolean, R"({"c":0})", "0"},
      {boolean, R"({"c":1})", "1"},
      {boolean, R"({"c":1.0})", "1.0"},
      {boolean, R"({"c":true})", "true"},
      {boolean, R"({"c":"true"})", "null"},
      {boolean, R"({"c":null})", "null"},
      {boolean, R"({})", "null"},
      {R"(["c","Json",null,null])", R"({"c":{"a":[1]}})", R"({"a":[1]})"},
      {R"(["c","Raw",null,null])", R"({})", "null"},
  };
  for (const auto& row : table)
    EXPECT_EQ(json::write(decode_status(role_of(row.role), parse(row.input))), row.expected)
        << row.role << " " << row.input;
}

// The description repeats the four role fields and adds range, lo, hi, step and scale. For an
// Integer, lo, hi and step are min, max and step divided by the scale factor: with scale -2 the
// factor is 0.01, so -5 gives -500 and a step of 3 gives 300. Whole results are written without a
// fraction, unlike decoded statuses. Other kinds get 0, 0, 0 and 1.
TEST(RoleDescription, MembersAndNumberKinds) {
  // The last row also has an object as its range, which is described as an empty array: a range
  // that is not an array is not passed on.
  const std::pair<const char*, const char*> table[] = {
      {R"(["c","Integer",{"min":0,"max":1000,"scale":1,"step":1},"sum"])",
       R"({"code":"c","kind":"Integer","spec":{"min":0,"max":1000,"scale":1,"step":1},)"
       R"("report_type":"sum","range":[],"lo":0,"hi":100,"step":0.1,"scale":10})"},
      {R"(["c","Integer",{"min":-5,"max":5,"scale":-2,"step":3},null])",
       R"({"code":"c","kind":"Integer","spec":{"min":-5,"max":5,"scale":-2,"step":3},)"
       R"("report_type":null,"range":[],"lo":-500,"hi":500,"step":300,"scale":0.01})"},
      {R"(["m","Enum",{"range":["a","b"]},null])",
       R"({"code":"m","kind":"Enum","spec":{"range":["a","b"]},)"
       R"("report_type":null,"range":["a","b"],"lo":0,"hi":0,"step":0,"scale":1})"},
      {R"(["s","Boolean",null,null])",
       R"({"code":"s","kind":"Boolean","spec":null,)"
       R"("report_type":null,"range":[],"lo":0,"hi":0,"step":0,"scale":1})"},
      // A scale factor of 0: the quotients are not finite and give null.
      {R"(["c","Integer",{"min":0,"max":10,"scale":-1000,"step":1,"range":{}},null])",
       R"({"code":"c","kind":"Integer","spec":{"min":0,"max":10,"scale":-1000,"step":1,"range":{}},)"
       R"("report_type":null,"range":[],"lo":null,"hi":null,"step":null,"scale":0})"},
  };
  for (const auto& [role, expected] : table)
    EXPECT_EQ(json::write(describe_role(role_of(role))), expected) << role;
}

// The factor is ten to the power of scale, with the exponent cut toward zero first: 1.9 counts as
// 1 and gives 10, -1.9 as -1 and gives 0.1. An unusable scale, or a spec that is not an object,
// counts as exponent 0 and gives 1. Strings are not trimmed here, so " 2" gives 1, although
// Integer normalisation would read it as 2.
TEST(RoleScaleFactor, ReadingClampedAndTruncated) {
  // Infinity is a legitimate answer: an exponent of 400 is beyond what a double can hold. At the
  // other end -1000 underflows to 0, which is why the tests above divide by zero and expect null.
  const double inf = std::numeric_limits<double>::infinity();
  const std::pair<const char*, double> table[] = {
      {R"({"scale":0})", 1},      {R"({"scale":1})", 10},       {R"({"scale":-2})", 0.01},
      {R"({"scale":1.9})", 10},   {R"({"scale":-1.9})", 0.1},   {R"({"scale":"2"})", 100},
      {R"({"scale":" 2"})", 1},   {R"({"scale":true})", 10},    {R"({"scale":"nan"})", 1},
      {R"({"scale":null})", 1},   {R"({})", 1},                 {"[1]", 1},
      {R"({"scale":400})", inf},  {R"({"scale":3e9})", inf},    {R"({"scale":"inf"})", inf},
      {R"({"scale":-3e9})", 0},   {R"({"scale":"-inf"})", 0},   {R"({"scale":-1000})", 0},
  };
  // The comparison is exact, without tolerance, so 0.1 and 0.01 must come out as the same doubles
  // the literals give.
  for (const auto& [spec, expected] : table) EXPECT_EQ(scale_factor(parse(spec)), expected) << spec;
}

// A map qualifies when its "open" and "close" words are both in the role's range array; "stop" is
// not needed, since m1 is chosen for the range ["up","down"] although "halt" is not in it. The
// first qualifying map in the order named wins, not the first in the pack.
TEST(RoleCoverWordMap, FirstQualifyingMap) {
  // m1 and m2 are complete maps with different words, m3 lacks "close", and m4 is no object at
  // all, which shows that the fallback returns whatever is stored under the name.
  const Value pack = parse(
      R"({"maps":{"m1":{"open":"up","close":"down","stop":"halt"},)"
      R"("m2":{"open":"open","close":"close","stop":"stop"},"m3":{"open":"open"},"m4":"text"}})");
  const char* m1 = R"({"open":"up","close":"down","stop":"halt"})";
  const char* m2 = R"({"open":"open","close":"close","stop":"stop"})";
  const char* enumeration = R"(["c","Enum",{"range":["open","close","stop"]},null])";
  // The fallback looks at the first name alone: with ["absent","m1"] the answer is null, even
  // though m1 exists. A Boolean role ignores the names and gets a fixed map to true and false,
  // whose "stop" entry is an object instead of a word.
  const RoleCase table[] = {
      {enumeration, R"(["m1","m2"])", m2},
      {enumeration, R"(["m2","m1"])", m2},
      {enumeration, R"("m2")", m2},
      // No map qualifies: the first named map, whatever it holds.
      {enumeration, R"(["m1","m3"])", m1},
      {enumeration, R"("m1")", m1},
      {enumeration, R"(["m4"])", R"("text")"},
      {enumeration, R"(["absent","m1"])", "null"},
      {enumeration, "[]", "null"},
      {enumeration, "5", "null"},
      {enumeration, "null", "null"},
      // Only the strings of an array are names.
      {enumeration, R"([5,"m1"])", m1},
      {enumeration, R"([{"m2":1},"m2"])", m2},
      // A map without "close" does not qualify, even when the range holds null.
      {R"(["c","Enum",{"range":["open",null]},null])", R"(["m1","m3"])", m1},
      {R"(["c","Enum",{"range":"open close"},null])", R"(["m1","m2"])", m1},
      {R"(["c","Integer",{"range":["up","down"]},null])", R"(["m2","m1"])", m1},
      {R"(["c","Boolean",null,null])", R"(["m2"])", R"({"open":true,"close":false,"stop":{"never":true}})"},
  };
  for (const auto& row : table)
    EXPECT_EQ(json::write(cover_word_map(role_of(row.role), parse(row.input), pack)), row.expected)
        << row.role << " " << row.input;
  // A pack without "maps" gives null, the same answer as for a name that is not found.
  EXPECT_EQ(json::write(cover_word_map(role_of(enumeration), parse(R"(["m2"])"), parse("{}"))), "null");
}

}  // namespace
}  // namespace orvo::data
