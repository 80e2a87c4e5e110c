/*
 * Supplies a FakeSelectionService to code that asks for the selection service, so no host is
 * called.
 */
#include "features/text_capture/selection_provider.h"

#include "features/text_capture/selection_service.h"

namespace quillory {

const Provider<SelectionService> selectionServiceProvider{
    "selectionServiceProvider",
    [](ServiceRegistry &) -> std::shared_ptr<SelectionService> { return std::make_shared<FakeSelectionService>(); },
};

} // namespace quillory
