#pragma once

#include <QString>

#include <exception>
#include <functional>

// Failures raised inside the framework's event handlers (a language file that
// cannot be opened, a name that cannot be a language) end there: they are
// handed to the error handler, which shows the message, and the program keeps
// running. No exception crosses Qt's event loop.
using TvkErrorHandler = std::function<void(const QString& message)>;

// Replaces the handler (the program installs its own error box); returns the
// previous one. The default shows a critical message box.
TvkErrorHandler vkSetErrorHandler(TvkErrorHandler handler);
void vkShowError(const QString& message);

// Runs action; an exception it raises goes to the error handler.
void vkGuard(const std::function<void()>& action);
