#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace quillory {

// One drop-down of a tool; `key` is the input name the backend receives.
struct CatalogueOption {
    QString key;
    QString label;
    QList<QString> choices;
    QString defaultValue; // always one of `choices`

    friend bool operator==(const CatalogueOption &, const CatalogueOption &) = default;
};

// One tool as the catalogue file describes it. Optional texts the file leaves out are
// empty, except the two that fall back to another field.
struct CatalogueTool {
    QString id;
    QString label;
    QString description;
    QString category; // one of the catalogue's categories
    QString icon; // icon name; empty when the file gives none
    QString runLabel; // label of the run button; empty when none
    QString busyLabel; // label while the tool runs; empty when none
    QString explanation; // empty when none
    QString contextLabel; // the context router's chip: "context_label", else `label`
    QString backendId; // the backend tool that runs it: "backend_id", else `id`
    bool local = false; // runs on this computer, never on the backend
    QList<CatalogueOption> options;

    friend bool operator==(const CatalogueTool &, const CatalogueTool &) = default;
};

struct CatalogueCategory {
    QString id;
    QString defaultTool; // id of a tool of this category

    friend bool operator==(const CatalogueCategory &, const CatalogueCategory &) = default;
};

// What the product knows about each tool, read from catalogue/tools.json. The application
// module and the backend both read it with this class (the backend adds the prompts it keeps
// in catalogue/prompts.json). Immutable once read.
//
// In the application module the file is part of the program, not user data: a missing or
// malformed catalogue is a programming error, so `instance()` and `load()` end the process
// with the reason instead of carrying on with half a catalogue. `read()` reports the fault
// instead, for callers that handle it themselves.
class ToolCatalogue {
public:
    // The catalogue the program carries as the resource :/catalogue/tools.json, read on
    // first use.
    static const ToolCatalogue &instance();

    // Reads the catalogue at `path` (a file or a ":/" resource); ends the process with the
    // reason when it is missing or malformed.
    static ToolCatalogue load(const QString &path);

    // Reads the catalogue at `path`; on a fault returns nothing and sets `error` to
    // "<path>: <what is wrong>".
    static std::optional<ToolCatalogue> read(const QString &path, QString *error);

    // Every tool, in file order.
    const QList<CatalogueTool> &tools() const { return _tools; }

    // Every category, in file order.
    const QList<CatalogueCategory> &categories() const { return _categories; }

    // The tool with that id; nullptr when there is none. The pointer stays valid as long as
    // this catalogue does (for `instance()`, until the process ends).
    const CatalogueTool *find(const QString &id) const;

    // The tools of a category, in file order; empty for an unknown category.
    QList<CatalogueTool> toolsInCategory(const QString &category) const;

    // Id of the tool a category opens with; empty for an unknown category.
    QString defaultToolId(const QString &category) const;

    // The default tool of a category; nullptr for an unknown category.
    const CatalogueTool *defaultTool(const QString &category) const;

    // Id of the backend tool that runs a tool ("backend_id" when the record has one, else
    // its own id); an id the catalogue does not know comes back unchanged.
    QString backendToolId(const QString &toolId) const;

private:
    QList<CatalogueTool> _tools;
    QList<CatalogueCategory> _categories;
    QHash<QString, qsizetype> _toolIndex;
};

} // namespace quillory
