#pragma once
// The editor's server (ZorvaneServer) as a library of its own, kServerLibrary beside the
// module, which the module loads when its first editor opens. The HTTP library the server is
// built on brings TLS and compression libraries with it, and OpenSSL reads its configuration
// as it loads: linked into the module, all of that would delay every host's load of every
// product, while most instances never open an editor.
//
// The library and the module come from one build; a table of another size is refused.
#include <cstdint>

inline constexpr const char* kServerLibrary = "zorvane-server.so";
// The library's one export: a function that returns its ZorvaneServerFunctions.
inline constexpr const char* kServerLibraryEntry = "ZorvaneServerLibrary";

extern "C"
{
    // A server is an opaque pointer; each function is ZorvaneServer's of that name and none
    // throws.
    struct ZorvaneServerFunctions
    {
        uint32_t size; // sizeof(ZorvaneServerFunctions) where the library was built
        // A stopped server whose records go to logFile (none: standard error); nullptr when
        // none could be made.
        void* (*create)(const char* logFile);
        // Stops the server first, waiting for its threads.
        void (*destroy)(void* server);
        void (*start)(void* server, const char* directory);
        void (*stop)(void* server);
        void (*stopSoon)(void* server);
        int (*port)(const void* server);
        bool (*isStarted)(const void* server);
    };
}
