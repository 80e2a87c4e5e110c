#include "atspi_text.h"

#include "log_categories.h"

#include "common/selection_rules.h"

// glib's headers use "signals" as an identifier.
#undef signals
#include <atspi/atspi.h>

#include <cctype>
#include <functional>
#include <string>
#include <unistd.h>

namespace quillory::host::atspi {

namespace {

// Bounds of one search through an application's tree: menu-heavy programs have thousands
// of hidden objects, and a misbehaving one must not hold the host.
constexpr int kMaxVisited = 4000;
constexpr int kMaxDepth = 40;
constexpr int kMaxTextChars = 200000;

struct ErrorGuard {
    GError *error = nullptr;
    ~ErrorGuard()
    {
        if (error)
            g_error_free(error);
    }
    GError **operator&() { return &error; }
    explicit operator bool() const { return error != nullptr; }
};

template<typename T> struct Unref {
    T *p;
    ~Unref()
    {
        if (p)
            g_object_unref(p);
    }
};

std::string takeString(gchar *text)
{
    if (!text)
        return {};
    std::string out(text);
    g_free(text);
    return out;
}

bool isTextRole(AtspiRole role)
{
    switch (role) {
    case ATSPI_ROLE_TEXT:
    case ATSPI_ROLE_ENTRY:
    case ATSPI_ROLE_PASSWORD_TEXT:
    case ATSPI_ROLE_PARAGRAPH:
    case ATSPI_ROLE_DOCUMENT_TEXT:
    case ATSPI_ROLE_DOCUMENT_FRAME:
    case ATSPI_ROLE_TERMINAL:
        return true;
    default:
        return false;
    }
}

std::string selectionOf(::AtspiText *text, int *start, int *end)
{
    std::string out;
    ErrorGuard error;
    const gint count = atspi_text_get_n_selections(text, &error);
    if (error || count <= 0)
        return out;
    for (gint i = 0; i < count; ++i) {
        ErrorGuard rangeError;
        AtspiRange *range = atspi_text_get_selection(text, i, &rangeError);
        if (!range)
            continue;
        if (i == 0) {
            if (start)
                *start = range->start_offset;
            if (end)
                *end = range->end_offset;
        }
        if (range->end_offset > range->start_offset) {
            const int last = std::min(range->end_offset, range->start_offset + kMaxTextChars);
            ErrorGuard textError;
            out += takeString(atspi_text_get_text(text, range->start_offset, last, &textError));
        }
        g_free(range);
        if (out.size() > 4 * kMaxSelectionBytes)
            break;
    }
    return out;
}


constexpr std::string_view kEmbeddedObject = "\xEF\xBF\xBC"; // U+FFFC, a child object in the text

bool hasEmbedded(std::string_view text)
{
    return text.find(kEmbeddedObject) != std::string_view::npos;
}

// True when the text holds something besides embedded objects and white space.
bool hasOwnText(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        if (text.substr(i, kEmbeddedObject.size()) == kEmbeddedObject) {
            i += kEmbeddedObject.size();
            continue;
        }
        if (!std::isspace(static_cast<unsigned char>(text[i])))
            return true;
        ++i;
    }
    return false;
}

bool stateOf(AtspiAccessible *node, AtspiStateType state)
{
    AtspiStateSet *states = atspi_accessible_get_state_set(node);
    if (!states)
        return false;
    const bool set = atspi_state_set_contains(states, state);
    g_object_unref(states);
    return set;
}

bool offersText(AtspiAccessible *node)
{
    if (::AtspiText *text = atspi_accessible_get_text_iface(node)) {
        g_object_unref(text);
        return true;
    }
    return false;
}

// The part of a selection one object holds.
struct SelectedPart {
    std::string text;
    bool atStart = false; // it begins at the object's first character
    bool atEnd = false; // it ends at the object's last character
};

std::optional<SelectedPart> selectedPartOf(AtspiAccessible *node)
{
    ::AtspiText *text = atspi_accessible_get_text_iface(node);
    if (!text)
        return std::nullopt;
    Unref<::AtspiText> textRef{text};
    ErrorGuard countError;
    if (atspi_text_get_n_selections(text, &countError) <= 0 || countError)
        return std::nullopt;
    int start = -1, end = -1;
    SelectedPart part;
    part.text = selectionOf(text, &start, &end);
    if (part.text.empty())
        return std::nullopt;
    ErrorGuard lengthError;
    const gint length = atspi_text_get_character_count(text, &lengthError);
    part.atStart = start <= 0;
    part.atEnd = end >= length;
    return part;
}

// Calls `visit` with each child of `node` in order until it returns true, within the bounds
// of one search (`visited` counts the objects seen so far). True when `visit` stopped it.
template<typename Visit> bool forEachChild(AtspiAccessible *node, int depth, int &visited, Visit visit)
{
    ErrorGuard countError;
    const gint children = atspi_accessible_get_child_count(node, &countError);
    for (gint c = 0; c < children && ++visited <= kMaxVisited && depth < kMaxDepth; ++c) {
        ErrorGuard error;
        AccessibleRef child(atspi_accessible_get_child_at_index(node, c, &error));
        if (child && visit(child))
            return true;
    }
    return false;
}

// The deepest object below `node` that holds the keyboard focus and offers text.
AccessibleRef deepestFocusedText(AtspiAccessible *node, int depth, int &visited)
{
    AccessibleRef found;
    forEachChild(node, depth, visited, [&](AccessibleRef &child) {
        // The focused text may sit below objects that do not carry the focus themselves (a
        // scroll pane around a document).
        found = deepestFocusedText(child.object, depth + 1, visited);
        if (!found && stateOf(child.object, ATSPI_STATE_FOCUSED) && offersText(child.object))
            found = std::move(child);
        return bool(found);
    });
    return found;
}

// The deepest object below `node` that has the caret in text of its own.
AccessibleRef caretHolder(AtspiAccessible *node, int depth, int &visited)
{
    AccessibleRef found;
    forEachChild(node, depth, visited, [&](AccessibleRef &child) {
        ::AtspiText *text = atspi_accessible_get_text_iface(child.object);
        if (!text)
            return false;
        Unref<::AtspiText> textRef{text};
        ErrorGuard caretError;
        const gint caret = atspi_text_get_caret_offset(text, &caretError);
        if (caretError || caret < 0)
            return false;
        found = caretHolder(child.object, depth + 1, visited);
        if (found)
            return true;
        ErrorGuard textError;
        if (!hasEmbedded(takeString(atspi_text_get_text(text, 0, kMaxTextChars, &textError))))
            found = std::move(child);
        return bool(found);
    });
    return found;
}

// A selection over several objects, in the order of the tree.
struct SpreadSelection {
    std::vector<std::string> parts;
    bool incomplete = false;
};

// The selected parts in the children of an object whose own text shows them only as
// embedded objects (an editable web section): each descendant that holds selected text of
// its own is one part; one that mixes its own text with embedded children cannot be read
// whole.
void collectDescendants(AtspiAccessible *node, int depth, int &visited, SpreadSelection &out)
{
    forEachChild(node, depth, visited, [&](AccessibleRef &child) {
        const std::optional<SelectedPart> part = selectedPartOf(child.object);
        if (part && !hasEmbedded(part->text)) {
            out.parts.push_back(part->text);
            return false;
        }
        if (part && hasOwnText(part->text))
            out.incomplete = true;
        collectDescendants(child.object, depth + 1, visited, out);
        return false;
    });
}

// The whole selection around the focused element: its own when only it holds one, else the
// parts of its siblings (paragraphs of one document) or of its children.
SpreadSelection spreadSelection(AtspiAccessible *focused, const std::string &own)
{
    SpreadSelection spread;
    int visited = 0;
    if (hasEmbedded(own)) {
        collectDescendants(focused, 0, visited, spread);
        if (spread.parts.empty() || hasOwnText(own))
            spread.incomplete = true;
        return spread;
    }
    ErrorGuard parentError;
    AccessibleRef parent(atspi_accessible_get_parent(focused, &parentError));
    if (!parent)
        return spread;
    ErrorGuard countError;
    const gint children = atspi_accessible_get_child_count(parent.object, &countError);
    int textChildren = 0;
    bool firstSelected = false, lastSelected = false;
    std::optional<SelectedPart> first, last;
    for (gint c = 0; c < children && c < kMaxVisited; ++c) {
        ErrorGuard error;
        AccessibleRef child(atspi_accessible_get_child_at_index(parent.object, c, &error));
        if (!child || !offersText(child.object))
            continue;
        std::optional<SelectedPart> part = selectedPartOf(child.object);
        const bool isFirst = textChildren == 0;
        ++textChildren;
        lastSelected = part.has_value();
        if (!part)
            continue;
        if (isFirst)
            firstSelected = true;
        if (hasEmbedded(part->text))
            spread.incomplete = true;
        if (!first)
            first = part;
        last = part;
        spread.parts.push_back(part->text);
    }
    if (spread.parts.size() < 2 || textChildren < 2) {
        spread.parts.clear();
        spread.incomplete = false;
        return spread;
    }
    // A document that shows only its visible paragraphs: a selection reaching the first or
    // the last one shown may go on beyond them.
    if ((firstSelected && first->atStart) || (lastSelected && last->atEnd))
        spread.incomplete = true;
    return spread;
}

} // namespace

AccessibleRef &AccessibleRef::operator=(AccessibleRef &&other) noexcept
{
    if (this != &other) {
        if (object)
            g_object_unref(object);
        object = other.object;
        other.object = nullptr;
    }
    return *this;
}

AccessibleRef::~AccessibleRef()
{
    if (object)
        g_object_unref(object);
}

namespace {

// What the first connection attempt of this process found: libatspi connects once per
// process, and every later atspi_init() only answers "already done".
struct BusState {
    bool available = false;
    std::string reason; // why not, when it is not
};

void collectLibraryMessage(const gchar *, GLogLevelFlags, const gchar *message, gpointer data)
{
    auto *reason = static_cast<std::string *>(data);
    if (message && reason->empty())
        *reason = message;
}

BusState connectToBus()
{
    BusState state;
    // The library reports a missing bus through g_warning in its own log domain; keep the
    // reason for our one message instead of letting it print its own.
    const guint handler = g_log_set_handler("dbind", GLogLevelFlags(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE),
                                            collectLibraryMessage, &state.reason);
    // 0: connected; 1: connected earlier; 2: no accessibility bus could be reached. Any call
    // that needs the bus after a 2 ends the process (g_error), so nothing else may run then.
    const int result = atspi_init();
    g_log_remove_handler("dbind", handler);
    if (result != 0 && result != 1) {
        if (state.reason.empty())
            state.reason = "no bus address was found";
        return state;
    }
    AtspiAccessible *desktop = atspi_get_desktop(0);
    if (!desktop) {
        state.reason = "it has no desktop object";
        return state;
    }
    ErrorGuard error;
    atspi_accessible_get_child_count(desktop, &error);
    g_object_unref(desktop);
    if (error) {
        state.reason = error.error->message ? error.error->message : "the desktop does not answer";
        return state;
    }
    state.available = true;
    state.reason.clear();
    return state;
}

const BusState &busState()
{
    static const BusState state = [] {
        BusState s = connectToBus();
        if (!s.available)
            qCWarning(lcAtspi,
                      "the accessibility bus (AT-SPI, org.a11y.Bus) cannot be reached: %s; selected text "
                      "is not captured until the host is started on a desktop that runs it",
                      s.reason.c_str());
        return s;
    }();
    return state;
}

} // namespace

AccessibleText::AccessibleText() : m_available(busState().available)
{
}

std::optional<TextElement> AccessibleText::focusedText(std::uint32_t pid, const WindowMatch &window)
{
    if (!m_available || pid == 0 || pid == std::uint32_t(::getpid()))
        return std::nullopt;
    AtspiAccessible *desktop = atspi_get_desktop(0);
    if (!desktop)
        return std::nullopt;
    Unref<AtspiAccessible> desktopRef{desktop};

    // The window's accessible: among the top-level objects of the application with this pid,
    // the active one when the window is the active window, else the only one with its title.
    AccessibleRef frame;
    ErrorGuard countError;
    const gint apps = atspi_accessible_get_child_count(desktop, &countError);
    for (gint i = 0; i < apps && !frame; ++i) {
        ErrorGuard childError;
        AccessibleRef app(atspi_accessible_get_child_at_index(desktop, i, &childError));
        if (!app)
            continue;
        ErrorGuard pidError;
        if (atspi_accessible_get_process_id(app.object, &pidError) != pid)
            continue;
        // States change without our seeing the events between calls: ask afresh.
        atspi_accessible_clear_cache(app.object);
        ErrorGuard framesError;
        const gint frames = atspi_accessible_get_child_count(app.object, &framesError);
        AccessibleRef titled;
        int sameTitle = 0;
        for (gint f = 0; f < frames && f < kMaxVisited; ++f) {
            ErrorGuard frameError;
            AccessibleRef candidate(atspi_accessible_get_child_at_index(app.object, f, &frameError));
            if (!candidate)
                continue;
            bool active = false;
            if (AtspiStateSet *states = atspi_accessible_get_state_set(candidate.object)) {
                active = atspi_state_set_contains(states, ATSPI_STATE_ACTIVE);
                g_object_unref(states);
            }
            if (window.active && active) {
                frame = std::move(candidate);
                break;
            }
            ErrorGuard nameError;
            if (takeString(atspi_accessible_get_name(candidate.object, &nameError)) == window.title
                && !window.title.empty()) {
                ++sameTitle;
                titled = std::move(candidate);
            }
        }
        if (!frame && sameTitle == 1)
            frame = std::move(titled);
    }
    if (!frame)
        return std::nullopt;

    // Inside that window only: the element with the keyboard focus.
    AccessibleRef focused, disabled;
    int visited = 0;
    std::function<void(AtspiAccessible *, int)> walk = [&](AtspiAccessible *node, int depth) {
        if (focused || ++visited > kMaxVisited || depth > kMaxDepth)
            return;
        AtspiStateSet *states = atspi_accessible_get_state_set(node);
        const bool showing = !states || atspi_state_set_contains(states, ATSPI_STATE_SHOWING);
        const bool isFocused = states && atspi_state_set_contains(states, ATSPI_STATE_FOCUSED);
        const bool isEnabled = !states
            || (atspi_state_set_contains(states, ATSPI_STATE_ENABLED)
                && atspi_state_set_contains(states, ATSPI_STATE_SENSITIVE));
        if (states)
            g_object_unref(states);
        if (depth > 0 && !showing)
            return;
        if (isFocused) {
            focused = AccessibleRef(ATSPI_ACCESSIBLE(g_object_ref(node)));
            return;
        }
        if (!disabled && !isEnabled && depth > 0) {
            ErrorGuard roleError;
            if (isTextRole(atspi_accessible_get_role(node, &roleError)))
                disabled = AccessibleRef(ATSPI_ACCESSIBLE(g_object_ref(node)));
        }
        ErrorGuard childCountError;
        const gint children = atspi_accessible_get_child_count(node, &childCountError);
        for (gint c = 0; c < children && !focused && visited <= kMaxVisited; ++c) {
            ErrorGuard error;
            AccessibleRef child(atspi_accessible_get_child_at_index(node, c, &error));
            if (child)
                walk(child.object, depth + 1);
        }
    };
    walk(frame.object, 0);
    // Containers hold the focus with the text field inside them (a scroll view around a text
    // area): the deepest focused object that offers text is the one to read.
    if (focused && !offersText(focused.object)) {
        int inner = 0;
        if (AccessibleRef deeper = deepestFocusedText(focused.object, 0, inner))
            focused = std::move(deeper);
    }

    TextElement result;
    if (focused) {
        result.element = std::move(focused);
        result.focused = true;
    } else if (disabled) {
        // A disabled control cannot hold the focus, and toolkits hide its selection: with
        // nothing focused in the window it is what the user pointed at. It is only ever
        // refused, never read or written.
        result.element = std::move(disabled);
    } else {
        return std::nullopt;
    }

    AtspiAccessible *element = result.element.object;
    ErrorGuard roleError;
    const AtspiRole role = atspi_accessible_get_role(element, &roleError);
    result.password = role == ATSPI_ROLE_PASSWORD_TEXT;
    result.role = takeString(atspi_role_get_name(role));
    ErrorGuard nameError;
    result.name = takeString(atspi_accessible_get_name(element, &nameError));
    if (AtspiStateSet *states = atspi_accessible_get_state_set(element)) {
        result.editable = atspi_state_set_contains(states, ATSPI_STATE_EDITABLE);
        // Paragraphs of a word processor's document are editable but not sensitive.
        result.enabled = atspi_state_set_contains(states, ATSPI_STATE_ENABLED)
            && (atspi_state_set_contains(states, ATSPI_STATE_SENSITIVE) || result.editable);
        g_object_unref(states);
    }
    if (AtspiEditableText *editable = atspi_accessible_get_editable_text_iface(element))
        g_object_unref(editable);
    else
        result.editable = false;
    // Nothing of a password field is read, not even its masked text.
    if (result.password)
        return result;
    if (::AtspiText *text = atspi_accessible_get_text_iface(element)) {
        Unref<::AtspiText> textRef{text};
        result.hasText = true;
        result.selection = selectionOf(text, nullptr, nullptr);
        if (result.focused) {
            SpreadSelection spread = spreadSelection(element, result.selection);
            if (!spread.parts.empty() || spread.incomplete) {
                result.spansObjects = true;
                result.selectionIncomplete = spread.incomplete;
                result.selectionParts = spread.parts;
                std::string joined;
                for (const std::string &part : spread.parts)
                    joined += (joined.empty() ? "" : "\n") + part;
                result.selection = std::move(joined);
            }
        }
        ErrorGuard countError;
        const gint count = atspi_text_get_character_count(text, &countError);
        ErrorGuard error;
        if (count > 0)
            result.wholeText = takeString(atspi_text_get_text(text, 0, std::min<gint>(count, kMaxTextChars), &error));
    }
    return result;
}

std::optional<std::string> AccessibleText::currentSelection(AtspiAccessible *element, int *start, int *end, int *ranges)
{
    if (!element)
        return std::nullopt;
    ::AtspiText *text = atspi_accessible_get_text_iface(element);
    if (!text)
        return std::nullopt;
    Unref<::AtspiText> textRef{text};
    if (start)
        *start = -1;
    if (end)
        *end = -1;
    if (ranges) {
        ErrorGuard error;
        *ranges = atspi_text_get_n_selections(text, &error);
    }
    return selectionOf(text, start, end);
}

namespace {

// The element's text in [start, end) (characters); nullopt when it cannot be read.
std::optional<std::string> textIn(::AtspiText *text, int start, int end)
{
    ErrorGuard error;
    gchar *part = atspi_text_get_text(text, start, end, &error);
    if (error) {
        g_free(part);
        return std::nullopt;
    }
    return takeString(part);
}

int characterCount(::AtspiText *text)
{
    ErrorGuard error;
    const gint count = atspi_text_get_character_count(text, &error);
    return error ? -1 : count;
}

} // namespace

bool AccessibleText::replaceRange(AtspiAccessible *element, int start, int end, const std::string &replacement)
{
    if (!element || start < 0 || end < start)
        return false;
    AtspiEditableText *editable = atspi_accessible_get_editable_text_iface(element);
    if (!editable)
        return false;
    Unref<AtspiEditableText> editableRef{editable};
    ::AtspiText *text = atspi_accessible_get_text_iface(element);
    if (!text)
        return false;
    Unref<::AtspiText> textRef{text};

    // Bridges answer "done" for writes the control refused or cut short: every step is read
    // back. The replacement goes in first, right after the selection, and the selection is
    // deleted only once the replacement is really there, so that a refused write never costs
    // the user's text.
    const int before = characterCount(text);
    const int length = int(g_utf8_strlen(replacement.c_str(), gssize(replacement.size())));
    if (before < end)
        return false;
    if (length > 0) {
        ErrorGuard insertError;
        // The length is in bytes of the UTF-8 text for the toolkits' bridges.
        atspi_editable_text_insert_text(editable, end, replacement.c_str(), gint(replacement.size()), &insertError);
        const int grown = characterCount(text) - before;
        if (grown != length || textIn(text, end, end + length) != replacement) {
            // Take back whatever part of it went in.
            if (grown > 0 && replacement.starts_with(textIn(text, end, end + grown).value_or("\x01"))) {
                ErrorGuard undoError;
                atspi_editable_text_delete_text(editable, end, end + grown, &undoError);
            }
            qCInfo(lcAtspi, "the element refused the replacement: nothing was changed");
            return false;
        }
    }
    if (end > start) {
        ErrorGuard deleteError;
        atspi_editable_text_delete_text(editable, start, end, &deleteError);
        const bool deleted = characterCount(text) == before + length - (end - start)
            && textIn(text, start, start + length) == replacement;
        if (!deleted) {
            // The old text stays: take the replacement out again so that nothing is doubled.
            if (length > 0 && characterCount(text) == before + length
                && textIn(text, end, end + length) == replacement) {
                ErrorGuard undoError;
                atspi_editable_text_delete_text(editable, end, end + length, &undoError);
            }
            qCInfo(lcAtspi, "the element refused to delete the selection: it keeps its text");
            return false;
        }
    }
    return true;
}

std::optional<bool> AccessibleText::textBeforeCaretIs(std::uint32_t pid, const WindowMatch &window,
                                                     const std::string &expected)
{
    std::optional<TextElement> element = focusedText(pid, window);
    if (!element || element->password || !element->focused || !element->hasText)
        return std::nullopt;
    // An editable web section holds its paragraphs as embedded objects: the caret is in one.
    AccessibleRef holder;
    if (hasEmbedded(element->wholeText)) {
        int visited = 0;
        holder = caretHolder(element->element.object, 0, visited);
    }
    ::AtspiText *text = atspi_accessible_get_text_iface(holder ? holder.object : element->element.object);
    if (!text)
        return std::nullopt;
    Unref<::AtspiText> textRef{text};
    ErrorGuard caretError;
    const gint caret = atspi_text_get_caret_offset(text, &caretError);
    if (caretError || caret < 0)
        return std::nullopt;
    // The pasted text ends at the caret. A text of several lines lands in several paragraphs
    // of some documents, and then only its last line is in the focused one.
    auto endsAtCaret = [&](const std::string &wanted) -> std::optional<bool> {
        const int length = int(g_utf8_strlen(wanted.c_str(), gssize(wanted.size())));
        if (length == 0)
            return std::nullopt;
        if (caret < length)
            return false;
        const std::optional<std::string> before = textIn(text, caret - length, caret);
        if (!before)
            return std::nullopt;
        return SameText(*before, wanted);
    };
    const std::string wanted = TrimTrailingBreaks(expected);
    const std::optional<bool> whole = endsAtCaret(wanted);
    if (whole.value_or(false))
        return true;
    const std::size_t lastBreak = wanted.find_last_of('\n');
    if (lastBreak == std::string::npos)
        return whole;
    const std::optional<bool> lastLine = endsAtCaret(wanted.substr(lastBreak + 1));
    return lastLine ? lastLine : whole;
}

} // namespace quillory::host::atspi
