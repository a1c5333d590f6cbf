#pragma once
// What a loopback server of ours answers: requests that name it by its loopback address and
// port, that no other site's page made, for paths inside the directory it serves. The
// editor's server and the preview's bridge screen their requests alike.
#include <filesystem>
#include <string>

#include <httplib.h>

namespace zorvane::loopback
{

inline constexpr const char* kHost = "127.0.0.1";

// The Host header names 127.0.0.1 or localhost with port: another page may reach us through
// a name that resolves to the loopback address (DNS rebinding), and its requests carry that
// name.
bool isHostAllowed(const httplib::Request& request, int port);
// Browsers mark requests that another site's page makes (an image or script pointing here).
bool isCrossSite(const httplib::Request& request);
// requestPath ("/a/b.js", percent-decoded; "/" and ".../" mean their index.html) resolves,
// symbolic links and ".." included, to a file below root (canonical).
bool isPathInside(const std::filesystem::path& root, const std::string& requestPath);

} // namespace zorvane::loopback
