#include "app/editor/control/PaneLayoutUtil.h"

#include <cctype>
#include <climits>
#include <cstring>

#include <wx/aui/framemanager.h>

namespace pane_layout_detail
{
// Empty pieces count, so "a||b|" gives "a", "", "b" and "".
std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;)
    {
        const size_t at = text.find(separator, start);
        if (at == std::string::npos)
        {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

// The C library's atoi on this platform: blanks, an optional sign and the leading digits, read as a
// long (saturating like strtol) and cut to 32 bits; 0 without digits. The docking manager writes the
// pane state unsigned, and the cut gives its bits back.
int32_t readInteger(const char* text)
{
    while (std::isspace(static_cast<unsigned char>(*text)))
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-')
    {
        negative = *text == '-';
        ++text;
    }
    unsigned long long value = 0;
    bool saturated = false;
    for (; *text >= '0' && *text <= '9'; ++text)
    {
        value = value * 10 + static_cast<unsigned>(*text - '0');
        if (value > static_cast<unsigned long long>(LONG_MAX))
        {
            saturated = true;
            break;
        }
    }
    long result;
    if (saturated)
        result = negative ? LONG_MIN : LONG_MAX;
    else
        result = negative ? -static_cast<long>(value) : static_cast<long>(value);
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long>(result)));
}

// v times scale as a float product, cut toward zero.
int32_t scaleProduct(int32_t value, float scale)
{
    const float product = static_cast<float>(value) * scale;
    if (!(product > -2147483648.0f))
        return INT32_MIN;
    if (product >= 2147483648.0f)
        return INT32_MAX;
    return static_cast<int32_t>(product);
}

// A size field scaled; -1 ("not set") stays.
int32_t scaleSize(int32_t value, float scale)
{
    return value == -1 ? -1 : scaleProduct(value, scale);
}

// The scaled fields of a record.
void scaleRecord(PaneLayoutRecord& record, float scale)
{
    int32_t* fields[] = {&record.bestw,  &record.besth,  &record.minw,     &record.minh,    &record.maxw,
                         &record.maxh,   &record.floatw, &record.floath,   &record.comparew, &record.compareh};
    for (int32_t* field : fields)
        *field = scaleSize(*field, scale);
}

// The pane fields in the order a part is tested against them: a part counts for the first key it
// merely contains, so "floatw" is tried after "floaty" and "pos" before "prop".
enum class PaneField
{
    Caption,
    State,
    Dir,
    Layer,
    Row,
    Pos,
    Prop,
    Bestw,
    Besth,
    Minw,
    Minh,
    Maxw,
    Maxh,
    Floatx,
    Floaty,
    Floatw,
    Floath,
    Comparew,
    Compareh,
};

struct PaneKey
{
    const char* name;
    PaneField field;
};

constexpr PaneKey PANE_KEYS[] = {
    {"caption", PaneField::Caption}, {"state", PaneField::State},       {"dir", PaneField::Dir},
    {"layer", PaneField::Layer},     {"row", PaneField::Row},           {"pos", PaneField::Pos},
    {"prop", PaneField::Prop},       {"bestw", PaneField::Bestw},       {"besth", PaneField::Besth},
    {"minw", PaneField::Minw},       {"minh", PaneField::Minh},         {"maxw", PaneField::Maxw},
    {"maxh", PaneField::Maxh},       {"floatx", PaneField::Floatx},     {"floaty", PaneField::Floaty},
    {"floatw", PaneField::Floatw},   {"floath", PaneField::Floath},     {"comparew", PaneField::Comparew},
    {"compareh", PaneField::Compareh},
};

int32_t* integerField(PaneLayoutRecord& record, PaneField field)
{
    switch (field)
    {
    case PaneField::Dir: return &record.dir;
    case PaneField::Layer: return &record.layer;
    case PaneField::Row: return &record.row;
    case PaneField::Pos: return &record.pos;
    case PaneField::Prop: return &record.prop;
    case PaneField::Bestw: return &record.bestw;
    case PaneField::Besth: return &record.besth;
    case PaneField::Minw: return &record.minw;
    case PaneField::Minh: return &record.minh;
    case PaneField::Maxw: return &record.maxw;
    case PaneField::Maxh: return &record.maxh;
    case PaneField::Floatx: return &record.floatx;
    case PaneField::Floaty: return &record.floaty;
    case PaneField::Floatw: return &record.floatw;
    case PaneField::Floath: return &record.floath;
    case PaneField::Comparew: return &record.comparew;
    case PaneField::Compareh: return &record.compareh;
    default: return nullptr;
    }
}

void readPaneParts(const std::vector<std::string>& parts, PaneLayoutRecord& record)
{
    for (const std::string& part : parts)
    {
        for (const PaneKey& key : PANE_KEYS)
        {
            if (part.find(key.name) == std::string::npos)
                continue;
            // The value follows the key and its "=" in a well-formed part.
            const size_t skip = std::strlen(key.name) + 1;
            const std::string value = part.size() > skip ? part.substr(skip) : std::string();
            if (key.field == PaneField::Caption)
                record.caption = value;
            else if (key.field == PaneField::State)
                record.state = static_cast<uint32_t>(readInteger(value.c_str()));
            else
                *integerField(record, key.field) = readInteger(value.c_str());
            break;
        }
    }
}
}

void PaneLayoutUtil::parse(const std::string& text, float scale, std::vector<PaneLayoutRecord>& out)
{
    namespace detail = pane_layout_detail;
    for (const std::string& item : detail::split(text, '|'))
    {
        PaneLayoutRecord record;
        const std::vector<std::string> parts = detail::split(item, ';');
        bool found = false;
        for (const std::string& part : parts)
        {
            if (part.find("dock_size") != std::string::npos)
            {
                // "dock_size(" is ten characters; the direction digit follows.
                record.isDockSize = true;
                record.key = part.size() > 10 ? part.substr(10, 1) : std::string();
                record.rawText = item;
                found = true;
                break;
            }
            if (part.find("name") != std::string::npos)
            {
                record.isPane = true;
                record.key = part.size() > 5 ? part.substr(5) : std::string();
                detail::readPaneParts(parts, record);
                detail::scaleRecord(record, scale);
                found = true;
                break;
            }
        }
        if (!found)
            record.rawText = item;
        out.push_back(std::move(record));
    }
}

std::string PaneLayoutUtil::write(const std::vector<PaneLayoutRecord>& records, float scale, bool withCompareSizes)
{
    namespace detail = pane_layout_detail;
    std::string text;
    for (const PaneLayoutRecord& record : records)
    {
        if (record.isPane)
        {
            auto number = [](int32_t value) { return std::to_string(value); };
            text += "name=" + record.key;
            text += ";caption=" + record.caption;
            text += ";state=" + std::to_string(record.state);
            text += ";dir=" + number(record.dir);
            text += ";layer=" + number(record.layer);
            text += ";row=" + number(record.row);
            text += ";pos=" + number(record.pos);
            text += ";prop=" + number(record.prop);
            text += ";bestw=" + number(detail::scaleSize(record.bestw, scale));
            text += ";besth=" + number(detail::scaleSize(record.besth, scale));
            text += ";minw=" + number(detail::scaleSize(record.minw, scale));
            text += ";minh=" + number(detail::scaleSize(record.minh, scale));
            text += ";maxw=" + number(detail::scaleSize(record.maxw, scale));
            text += ";maxh=" + number(detail::scaleSize(record.maxh, scale));
            text += ";floatx=" + number(record.floatx);
            text += ";floaty=" + number(record.floaty);
            text += ";floatw=" + number(detail::scaleSize(record.floatw, scale));
            text += ";floath=" + number(detail::scaleSize(record.floath, scale));
            if (withCompareSizes)
            {
                text += ";comparew=" + number(detail::scaleSize(record.comparew, scale));
                text += ";compareh=" + number(detail::scaleSize(record.compareh, scale));
            }
        }
        else
        {
            text += record.rawText;
        }
        text += '|';
    }
    return text;
}

void PaneLayoutUtil::capture(wxAuiManager& manager, float scale, std::vector<PaneLayoutRecord>& out)
{
    const size_t first = out.size();
    parse(std::string(manager.SavePerspective().utf8_str()), scale, out);
    for (size_t i = first; i < out.size(); ++i)
    {
        PaneLayoutRecord& record = out[i];
        if (!record.isPane)
            continue;
        const wxAuiPaneInfo& pane = manager.GetPane(wxString::FromUTF8(record.key.c_str()));
        if (!pane.IsOk())
            continue;
        record.comparew = pane_layout_detail::scaleProduct(pane.best_size.x, scale);
        record.compareh = pane_layout_detail::scaleProduct(pane.best_size.y, scale);
    }
}

void PaneLayoutUtil::merge(const std::vector<PaneLayoutRecord>& saved, std::vector<PaneLayoutRecord>& defaults)
{
    for (PaneLayoutRecord& record : defaults)
    {
        if (!record.isPane && !record.isDockSize)
            continue;
        const PaneLayoutRecord* match = nullptr;
        for (const PaneLayoutRecord& candidate : saved)
        {
            if (candidate.key == record.key)
            {
                match = &candidate;
                break;
            }
        }
        if (match == nullptr)
            continue;
        bool take = record.isDockSize;
        if (record.isPane)
        {
            take = match->comparew == -1 || match->compareh == -1 ||
                   (match->comparew == record.comparew && match->compareh == record.compareh);
        }
        if (!take)
            continue;
        const int32_t comparew = record.comparew;
        const int32_t compareh = record.compareh;
        // The caption stays the one the frame gave in the current interface language; a layout
        // saved in another language would otherwise keep its old captions for good.
        std::string caption = std::move(record.caption);
        record = *match;
        record.comparew = comparew;
        record.compareh = compareh;
        if (record.isPane)
            record.caption = std::move(caption);
    }
}
