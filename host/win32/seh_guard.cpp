#include "seh_guard.h"

#include <windows.h>

namespace {

bool contained(DWORD code)
{
    switch (code) {
    // C++ exceptions travel as structured exceptions too; they are not faults.
    case 0x20474343: // STATUS_GCC_THROW
    case 0x21474343: // STATUS_GCC_UNWIND
    case 0x22474343: // STATUS_GCC_FORCED
    case 0xE06D7363: // and MSVC's
        return false;
    default:
        return true;
    }
}

} // namespace

#if defined(_MSC_VER)

namespace quillory::host::win32 {

bool RunGuarded(void (*call)(void *context), void *context)
{
    __try {
        call(context);
        return true;
    } __except (contained(GetExceptionCode()) ? EXCEPTION_EXECUTE_HANDLER : EXCEPTION_CONTINUE_SEARCH) {
        return false;
    }
}

} // namespace quillory::host::win32

#else

// mingw-w64's g++ has no __try/__except. Its __try1/__except1 macros splice a handler into the
// unwind data of whatever function uses them, which clashes with the handler g++ itself emits
// for C++ clean-ups and resumes at a label the optimiser knows nothing about. Vectored handlers
// would see every first-chance exception, including those that system code (RPC, OLE) raises
// and handles itself. So the guard is one small assembly function with its own unwind data and
// a frame-based handler: it sees only exceptions that nothing below it handled, and recovers
// like __except does, with RtlUnwindEx to a landing point in its own frame. The frames in
// between are abandoned: their C++ destructors do not run (g++'s unwinder leaves foreign
// unwinds alone), so what they held leaks. That is the price of a host that stays up.
extern "C" {
EXCEPTION_DISPOSITION quillory_seh_guard_handler(EXCEPTION_RECORD *record, void *establisherFrame, CONTEXT *context,
                                                 void *dispatcherContext);
// Returns 0 after a normal return of `call`, 1 when a fault was contained.
int quillory_seh_guarded_call(void (*call)(void *), void *context);
extern char quillory_seh_guard_landing[];
}

// Windows x64 calling convention: rcx = call, rdx = context. 40 bytes of stack keep it
// 16-byte aligned at the call and give the callee its 32-byte home area.
asm(R"(
    .text
    .p2align 4
    .globl quillory_seh_guarded_call
    .def quillory_seh_guarded_call; .scl 2; .type 32; .endef
    .seh_proc quillory_seh_guarded_call
quillory_seh_guarded_call:
    subq $40, %rsp
    .seh_stackalloc 40
    .seh_endprologue
    .seh_handler quillory_seh_guard_handler, @except
    movq %rcx, %rax
    movq %rdx, %rcx
    callq *%rax
    xorl %eax, %eax
    .globl quillory_seh_guard_landing
quillory_seh_guard_landing:
    addq $40, %rsp
    retq
    .seh_endproc
)");

extern "C" EXCEPTION_DISPOSITION quillory_seh_guard_handler(EXCEPTION_RECORD *record, void *establisherFrame,
                                                            CONTEXT *context, void *dispatcherContext)
{
    if ((record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) != 0
        || !contained(record->ExceptionCode))
        return ExceptionContinueSearch;
    auto *dispatcher = static_cast<DISPATCHER_CONTEXT *>(dispatcherContext);
    // Does not return: the guard's frame resumes at the landing point with 1 in rax.
    RtlUnwindEx(establisherFrame, quillory_seh_guard_landing, record, reinterpret_cast<void *>(1), context,
                dispatcher->HistoryTable);
    return ExceptionContinueSearch;
}

namespace quillory::host::win32 {

bool RunGuarded(void (*call)(void *context), void *context)
{
    return quillory_seh_guarded_call(call, context) == 0;
}

} // namespace quillory::host::win32

#endif
