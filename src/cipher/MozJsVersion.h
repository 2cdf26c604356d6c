// SPDX-License-Identifier: MIT
#pragma once

// What differs between the SpiderMonkey releases the build accepts (see src/cipher/CMakeLists.txt).
// 102 and 115 share one interface for everything the backend uses; 128 renamed the job queue's
// global hook and the external-string maker, and added Latin-1 external strings. Every such
// difference stays in this file.

#include <js/Promise.h>
#include <js/String.h>
#include <jsapi.h>

#ifndef QUILLMOOR_MOZJS_MAJOR
#define QUILLMOOR_MOZJS_MAJOR 102
#endif

namespace cipher::detail::mozjs {

// The hooks a job queue must give that say nothing about jobs.
class JobQueueBase : public JS::JobQueue
{
public:
#if QUILLMOOR_MOZJS_MAJOR >= 128
    bool getHostDefinedData(JSContext*, JS::MutableHandle<JSObject*> data) const override
    {
        data.set(nullptr);
        return true;
    }
    bool isDrainingStopped() const override
    {
        return false;
    }
#else
    JSObject* getIncumbentGlobal(JSContext* cx) override
    {
        return JS::CurrentGlobalOrNull(cx);
    }
#endif
};

// Callbacks of external strings, which this program only ever makes from UTF-16 text.
class ExternalCharsBase : public JSExternalStringCallbacks
{
#if QUILLMOOR_MOZJS_MAJOR >= 128
public:
    void finalize(JS::Latin1Char*) const override {}
    size_t sizeOfBuffer(const JS::Latin1Char*, mozilla::MallocSizeOf) const override
    {
        return 0;
    }
#endif
};

inline JSString* newExternalString(JSContext* cx, const char16_t* chars, size_t length,
                                   const JSExternalStringCallbacks* callbacks)
{
#if QUILLMOOR_MOZJS_MAJOR >= 128
    return JS_NewExternalUCString(cx, chars, length, callbacks);
#else
    return JS_NewExternalString(cx, chars, length, callbacks);
#endif
}

} // namespace cipher::detail::mozjs
