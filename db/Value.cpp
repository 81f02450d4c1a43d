#include "db/Value.h"

#include "db/Errors.h"

#include <charconv>
#include <cstdlib>

namespace db {

Value Value::integer(long long v) {
    Value r;
    r.v_ = v;
    return r;
}

Value Value::real(double v) {
    Value r;
    r.v_ = v;
    return r;
}

Value Value::text(std::string v) {
    Value r;
    r.v_ = std::move(v);
    return r;
}

Value::Kind Value::kind() const {
    switch (v_.index()) {
    case 1:
        return Kind::Integer;
    case 2:
        return Kind::Float;
    case 3:
        return Kind::Text;
    default:
        return Kind::Null;
    }
}

namespace {

// Prices must read the same whatever locale the application object has switched the C
// library to, so the digits come from to_chars and the separators are put in by hand.
// The shape follows the general format the callers grew up with: plain digits while the
// exponent stays within 15 digits, otherwise mantissa and "E" exponent (1E15, 1E-5).
std::string formatReal(double v) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15);
    std::string s(buf, res.ptr);

    std::string mantissa = s;
    std::string exponent;
    if (auto e = s.find('e'); e != std::string::npos) {
        mantissa = s.substr(0, e);
        int exp = std::atoi(s.c_str() + e + 1);
        exponent = "E" + std::to_string(exp);
    }
    if (mantissa.find('.') != std::string::npos) {
        while (!mantissa.empty() && mantissa.back() == '0')
            mantissa.pop_back();
        if (!mantissa.empty() && mantissa.back() == '.')
            mantissa.pop_back();
    }
    for (char& c : mantissa)
        if (c == '.')
            c = ',';
    if (mantissa == "-0")
        mantissa = "0";
    return mantissa + exponent;
}

} // namespace

std::string Value::asString() const {
    switch (kind()) {
    case Kind::Text:
        return std::get<std::string>(v_);
    case Kind::Integer:
        return std::to_string(std::get<long long>(v_));
    case Kind::Float:
        return formatReal(std::get<double>(v_));
    case Kind::Null:
        break;
    }
    throw ConversionError("Could not convert variant of type (Null) into type (String)");
}

bool Value::equalsText(const std::string& s) const {
    if (isNull())
        return false;
    return asString() == s;
}

Value operator+(const std::string& left, const Value& right) {
    if (right.isNull())
        return Value();
    return Value::text(left + right.asString());
}

Value operator+(const Value& left, const std::string& right) {
    if (left.isNull())
        return Value();
    return Value::text(left.asString() + right);
}

} // namespace db
