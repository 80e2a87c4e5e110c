#pragma once

// The one entry point of the application module (libapp.so in data/ beside the host). The
// host resolves it by name after loading the module and calls it once its window, QML
// engine and messenger exist. It returns false when the module cannot start.

class QQuickWindow;
class QQmlEngine;
namespace quillory::channels {
class BinaryMessenger;
}

extern "C" {
typedef bool (*QuilloryAppStartFn)(QQuickWindow *window, QQmlEngine *engine,
                                   quillory::channels::BinaryMessenger *messenger);
}

#define QUILLORY_APP_START_SYMBOL "quillory_app_start"
