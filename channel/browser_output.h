// channel/ owns the browser's side of the pipe: framing and the frame
// reader, browser output, field extraction, command names, the outgoing
// message texts and the host's greeting, on base/ alone.
//
// The output channel to the browser: everything the host sends goes here.
#pragma once

#include "base/messaging_host.h"

#include <functional>
#include <string_view>

// Duplicates standard output into the browser channel (binary) and points the
// runtime's stdout at the null device. A process without standard output
// keeps the channel closed, and every later send is dropped.
void OpenBrowserOutput();

// Sends `text` as chunk frames followed by the end frame. Callable from any
// thread: the frames of one message go out back to back, never mixed with
// another message's, and the call returns once they have all been written.
// Called again from inside a send on the same thread (an engine's hook on
// a function the host calls while sending), or on the thread that writes
// a message's frames, it keeps a copy of the message and returns at once:
// the message goes out right after the one in progress.
void WriteBrowserMessage(MessagingHost& host, const char* text);

// Sends one message whose text is produced in parts: `produce` is called once
// with the function that takes each next part. The frames are the same as
// for the whole text, and go out as they fill.
using MessageTextProducer =
    std::function<void(const std::function<void(std::string_view part)>& append)>;
void WriteBrowserMessageParts(MessagingHost& host, const MessageTextProducer& produce);

// Whether this thread is in the middle of sending a message (see
// WriteBrowserMessage): what it sends now is deferred.
bool SendingOnThisThread();

// Sends {"topic":"status", "code":"<code>", "data":"<data>"}, the data
// escaped.
void SendStatus(MessagingHost& host, int code, const char* data);
