#pragma once
// A column value as the callers see it: NULL, an integer, a float or a text
// (Windows-1252 bytes). DECIMAL columns arrive as floats.
// Failures: asString() of NULL throws db::ConversionError; asStringOrEmpty() gives "".
#include <string>
#include <variant>

namespace db {

class Value {
public:
    enum class Kind { Null, Integer, Float, Text };

    Value() = default; // NULL
    static Value integer(long long v);
    static Value real(double v);
    static Value text(std::string v);

    Kind kind() const;
    bool isNull() const { return kind() == Kind::Null; }

    // Text as is; integers as digits; floats in general form with up to 15 significant
    // digits, "," as decimal separator and no trailing zeros (12.5 -> "12,5").
    // NULL throws ConversionError
    // "Could not convert variant of type (Null) into type (String)".
    std::string asString() const;
    // The same, but NULL reads as the empty text: for listing columns, where a missing name
    // must cost an empty column, not the rest of a run or a report.
    std::string asStringOrEmpty() const { return isNull() ? std::string() : asString(); }

    // Byte-for-byte equality with a text; NULL never equals anything.
    bool equalsText(const std::string& s) const;

private:
    std::variant<std::monostate, long long, double, std::string> v_;
};

// Joining a text with a value: NULL swallows the whole join.
Value operator+(const std::string& left, const Value& right);
Value operator+(const Value& left, const std::string& right);

} // namespace db
