#include "base/3d/shader/StringArithmetic.h"

#include <climits>
#include <cstring>

#include "base/misc/Log.h"

namespace string_arithmetic_detail
{
enum class Op
{
    LogicalOr, LogicalAnd, BitOr, BitXor, BitAnd, NotEqual, Equal, GreaterEqual, Greater, LessEqual, Less,
    Add, Subtract, Multiply, Divide, Modulo
};

struct Level
{
    const char* text;
    uint32_t length;
    Op op;
};

// Loosest first.
const Level LEVELS[] = {
    {"||", 2, Op::LogicalOr}, {"&&", 2, Op::LogicalAnd}, {"|", 1, Op::BitOr},      {"^", 1, Op::BitXor},
    {"&", 1, Op::BitAnd},     {"!=", 2, Op::NotEqual},   {"==", 2, Op::Equal},     {">=", 2, Op::GreaterEqual},
    {">", 1, Op::Greater},    {"<=", 2, Op::LessEqual},  {"<", 1, Op::Less},       {"+", 1, Op::Add},
    {"-", 1, Op::Subtract},   {"*", 1, Op::Multiply},    {"/", 1, Op::Divide},     {"%", 1, Op::Modulo},
};

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n';
}

bool isComparison(Op op)
{
    return op >= Op::NotEqual && op <= Op::Less;
}

int32_t wrap(int64_t value)
{
    return int32_t(uint32_t(uint64_t(value)));
}

// A C integer literal covering the whole range: decimal, "0x" hexadecimal or leading-0 octal,
// saturating at the 32-bit limits.
bool parseLiteral(const char* text, uint32_t start, uint32_t end, int32_t& value)
{
    uint32_t base = 10;
    uint32_t pos = start;
    if (end - pos >= 2 && text[pos] == '0' && (text[pos + 1] == 'x' || text[pos + 1] == 'X'))
    {
        base = 16;
        pos += 2;
    }
    else if (text[pos] == '0')
        base = 8;
    if (pos == end)
        return false;
    int64_t accumulated = 0;
    for (; pos < end; ++pos)
    {
        char c = text[pos];
        uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = uint32_t(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = uint32_t(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = uint32_t(c - 'A' + 10);
        else
            return false;
        if (digit >= base)
            return false;
        accumulated = accumulated * base + digit;
        if (accumulated > INT32_MAX)
            accumulated = int64_t(INT32_MAX) + 1; // keeps saturating without overflowing
    }
    value = accumulated > INT32_MAX ? INT32_MAX : int32_t(accumulated);
    return true;
}

bool evaluate(const char* text, uint32_t start, uint32_t end, int32_t& value);

// Orders two texts byte by byte as unsigned values; a proper prefix is the smaller.
int compareTexts(const char* text, uint32_t leftStart, uint32_t leftEnd, uint32_t rightStart, uint32_t rightEnd)
{
    while (leftEnd > leftStart && isSpace(text[leftEnd - 1]))
        --leftEnd;
    while (rightStart < rightEnd && isSpace(text[rightStart]))
        ++rightStart;
    uint32_t leftLength = leftEnd - leftStart;
    uint32_t rightLength = rightEnd - rightStart;
    uint32_t common = leftLength < rightLength ? leftLength : rightLength;
    int order = common == 0 ? 0 : std::memcmp(text + leftStart, text + rightStart, common);
    if (order != 0)
        return order;
    return leftLength < rightLength ? -1 : (leftLength > rightLength ? 1 : 0);
}

bool compareResult(Op op, int order)
{
    switch (op)
    {
    case Op::NotEqual: return order != 0;
    case Op::Equal: return order == 0;
    case Op::GreaterEqual: return order >= 0;
    case Op::Greater: return order > 0;
    case Op::LessEqual: return order <= 0;
    default: return order < 0;
    }
}

bool applyBinary(const char* text, Op op, uint32_t start, uint32_t split, uint32_t rightStart, uint32_t end,
                 int32_t& value)
{
    int32_t left = 0;
    int32_t right = 0;
    bool leftOk = evaluate(text, start, split, left);
    bool rightOk = evaluate(text, rightStart, end, right);
    if (isComparison(op))
    {
        int order;
        if (leftOk && rightOk)
            order = left < right ? -1 : (left > right ? 1 : 0);
        else
            order = compareTexts(text, start, split, rightStart, end);
        value = compareResult(op, order) ? 1 : 0;
        return true;
    }
    if (!leftOk || !rightOk)
        return false;
    switch (op)
    {
    case Op::LogicalOr: value = (left != 0 || right != 0) ? 1 : 0; break;
    case Op::LogicalAnd: value = (left != 0 && right != 0) ? 1 : 0; break;
    case Op::BitOr: value = left | right; break;
    case Op::BitXor: value = left ^ right; break;
    case Op::BitAnd: value = left & right; break;
    case Op::Add: value = wrap(int64_t(left) + right); break;
    case Op::Subtract: value = wrap(int64_t(left) - right); break;
    case Op::Multiply: value = wrap(int64_t(left) * right); break;
    case Op::Divide:
    case Op::Modulo:
        if (right == 0)
        {
            value = 0;
            Log::getInstance().printWarning(op == Op::Divide
                                                ? "Warning: Dividing by zero in string arithmetic evaluation.\n"
                                                : "Warning: Modulo with zero in string arithmetic evaluation.\n");
        }
        else if (left == INT32_MIN && right == -1)
        {
            // The quotient does not fit in 32 bits and the processor traps on it.
            value = 0;
            Log::getInstance().printWarning("Warning: Integer overflow in string arithmetic evaluation.\n");
        }
        else
            value = op == Op::Divide ? left / right : left % right;
        break;
    default: return false;
    }
    return true;
}

bool evaluate(const char* text, uint32_t start, uint32_t end, int32_t& value)
{
    while (start < end && isSpace(text[start]))
        ++start;
    while (end > start && isSpace(text[end - 1]))
        --end;
    if (start == end)
        return false;

    for (const Level& level : LEVELS)
    {
        int32_t depth = 0;
        for (uint32_t pos = end; pos-- > start;)
        {
            char c = text[pos];
            if (c == ')')
                ++depth;
            else if (c == '(')
                --depth;
            if (depth < 0)
                break;
            if (depth != 0 || c != level.text[0])
                continue;
            if (level.length == 2 && (pos + 1 >= end || text[pos + 1] != level.text[1]))
                continue;
            // A minus at the first byte is a sign, not a subtraction.
            if (level.op == Op::Subtract && pos == start)
                break;
            return applyBinary(text, level.op, start, pos, pos + level.length, end, value);
        }
    }

    int32_t operand = 0;
    switch (text[start])
    {
    case '~':
        if (!evaluate(text, start + 1, end, operand))
            return false;
        value = ~operand;
        return true;
    case '!':
        if (!evaluate(text, start + 1, end, operand))
            return false;
        value = operand == 0 ? 1 : 0;
        return true;
    case '-':
        if (!evaluate(text, start + 1, end, operand))
            return false;
        value = wrap(-int64_t(operand));
        return true;
    default: break;
    }
    static const char LENGTH_PREFIX[] = "length(";
    const uint32_t prefixLength = sizeof(LENGTH_PREFIX) - 1;
    if (end - start >= prefixLength && std::memcmp(text + start, LENGTH_PREFIX, prefixLength) == 0)
    {
        if (text[end - 1] != ')')
            return false;
        value = int32_t(end - start - prefixLength - 1);
        return true;
    }
    if (text[start] == '(')
    {
        if (end - start < 2 || text[end - 1] != ')')
            return false;
        return evaluate(text, start + 1, end - 1, value);
    }
    return parseLiteral(text, start, end, value);
}
}

bool evaluateStringArithmetic(const char* text, uint32_t start, uint32_t end, int32_t& value)
{
    if (text == nullptr || end <= start)
        return false;
    return string_arithmetic_detail::evaluate(text, start, end, value);
}
