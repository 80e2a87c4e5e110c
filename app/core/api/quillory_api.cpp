/*
 * Gives the abstract backend interface its defaulted virtual destructor, defined out of line.
 */
#include "core/api/quillory_api.h"

namespace quillory {

QuilloryApi::~QuilloryApi() = default;

} // namespace quillory
