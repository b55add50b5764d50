#pragma once
// The main frame's pane layout text. The docking manager describes its whole arrangement as one
// line (its "perspective") and rebuilds the arrangement from such a line; the frame stores that line
// in editor.xml. On the way the sizes are converted to and from 96 DPI, so the stored text does not
// depend on the screen, and every pane carries its default best size ("comparew", "compareh"): a pane
// whose default size has changed since the layout was saved (a toolbar that gained tools) goes back
// to its new default instead of taking the stale size.
#include <cstdint>
#include <string>
#include <vector>

class wxAuiManager;

// One item of the layout text: a pane, a dock size or anything else (the version tag at the start),
// which is written back as it was.
struct PaneLayoutRecord
{
    // The whole item; what is written for items that are not panes.
    std::string rawText;
    // A pane's name; for a dock size its direction digit.
    std::string key;
    std::string caption;
    // The docking manager's pane state bits.
    uint32_t state = 0;
    int32_t dir = 0;
    int32_t layer = 0;
    int32_t row = 0;
    int32_t pos = 0;
    int32_t prop = 0;
    // Sizes in pixels; -1 means not set.
    int32_t bestw = 0;
    int32_t besth = 0;
    int32_t minw = 0;
    int32_t minh = 0;
    int32_t maxw = 0;
    int32_t maxh = 0;
    int32_t floatx = 0;
    int32_t floaty = 0;
    int32_t floatw = 0;
    int32_t floath = 0;
    // The pane's default best size at 96 DPI; -1 when not recorded.
    int32_t comparew = -1;
    int32_t compareh = -1;
    bool isPane = false;
    bool isDockSize = false;
};

class PaneLayoutUtil
{
public:
    // Appends one record per "|"-separated item of the text (a text ending in "|" gives a last, empty
    // item). The sizes that are set are multiplied by scale; positions, state and dock sizes are not.
    static void parse(const std::string& text, float scale, std::vector<PaneLayoutRecord>& out);
    // The layout text of the records, each followed by "|", with the set sizes multiplied by scale;
    // withCompareSizes adds each pane's "comparew" and "compareh".
    static std::string write(const std::vector<PaneLayoutRecord>& records, float scale, bool withCompareSizes);
    // The manager's current layout as records with sizes multiplied by scale; each pane's compare
    // size is the manager's best size of that pane multiplied by scale.
    static void capture(wxAuiManager& manager, float scale, std::vector<PaneLayoutRecord>& out);
    // Takes the saved panes and dock sizes over into the defaults of the same key. A saved pane is
    // taken only when it has no compare size or the same compare size as the default; the defaults
    // keep their compare sizes and their captions. Saved records without a default are dropped.
    static void merge(const std::vector<PaneLayoutRecord>& saved, std::vector<PaneLayoutRecord>& defaults);
};
