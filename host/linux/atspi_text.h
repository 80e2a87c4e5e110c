#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef struct _AtspiAccessible AtspiAccessible;

namespace quillory::host::atspi {

// A reference to an accessible object of another application, released with the handle.
struct AccessibleRef {
    AccessibleRef() = default;
    explicit AccessibleRef(AtspiAccessible *object) : object(object) { }
    AccessibleRef(const AccessibleRef &) = delete;
    AccessibleRef &operator=(const AccessibleRef &) = delete;
    AccessibleRef(AccessibleRef &&other) noexcept : object(other.object) { other.object = nullptr; }
    AccessibleRef &operator=(AccessibleRef &&other) noexcept;
    ~AccessibleRef();
    explicit operator bool() const { return object != nullptr; }
    AtspiAccessible *object = nullptr;
};

// What capture needs to know about the text element the user works in.
struct TextElement {
    AccessibleRef element;
    bool focused = false; // it holds the keyboard focus (else: the element with a selection)
    bool password = false; // password role
    bool enabled = true; // ENABLED, and SENSITIVE or EDITABLE (document paragraphs are not SENSITIVE)
    bool editable = false; // EDITABLE state and the EditableText interface
    bool hasText = false; // offers the Text interface
    // The selection: all selected ranges of the element, in order, no separator; or, when the
    // selection runs over several accessible objects (paragraphs of a document, children of
    // an editable web section), each object's part in order, one line each.
    std::string selection;
    bool spansObjects = false;
    // The selection may go on where the accessibility tree does not show it (a document that
    // exposes only its visible paragraphs), or parts of it could not be read: what
    // `selection` holds is not known to be the whole selection.
    bool selectionIncomplete = false;
    std::vector<std::string> selectionParts; // the parts read, when it spans objects
    std::string wholeText; // the element's text (bounded)
    std::string role; // role name, for diagnostics
    std::string name; // accessible name (the control's identifier on this platform)
};

// Reader and writer of selected text through the AT-SPI2 accessibility bus.
class AccessibleText {
public:
    AccessibleText();
    // False when the accessibility bus cannot be reached.
    bool available() const { return m_available; }

    // The X window the user works in, as its accessible top-level object is recognised.
    struct WindowMatch {
        std::string title; // its title (the accessible name of its frame)
        bool active = false; // it is the active window (its frame has the ACTIVE state)
    };

    // The element with the keyboard focus inside that window of the application with this
    // process id; without one, a disabled text element of that window (which cannot hold the
    // focus). Never an element of another window. nullopt when there is none, or when the
    // window cannot be told apart from the application's other windows.
    std::optional<TextElement> focusedText(std::uint32_t pid, const WindowMatch &window);

    // The selection of the element now (all ranges), with the first range's offsets and the
    // number of ranges.
    std::optional<std::string> currentSelection(AtspiAccessible *element, int *start = nullptr, int *end = nullptr,
                                                int *ranges = nullptr);

    // Writes the replacement in place of the range [start, end): inserted after it first, then
    // the range deleted, each step read back. False when the element refuses either step; the
    // element then holds its old text.
    bool replaceRange(AtspiAccessible *element, int start, int end, const std::string &replacement);

    // Whether the text just before the caret of the focused element of that window is
    // `expected` (after a paste, the pasted text ends at the caret). nullopt when it cannot be
    // read there (no accessible text element has the focus).
    std::optional<bool> textBeforeCaretIs(std::uint32_t pid, const WindowMatch &window, const std::string &expected);

private:
    bool m_available = false;
};

} // namespace quillory::host::atspi
