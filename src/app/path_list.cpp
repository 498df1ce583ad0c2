/*
 * Splits the path field's text into paths and joins paths back into it. Text with no double quote
 * is one path as typed. Otherwise each quoted part, and each unquoted run ending at a space, tab
 * or quote, is a path, and empty ones are dropped.
 */
#include "app/path_list.h"

namespace dashtab::app {
namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t';
}

}  // namespace

std::vector<std::string> ParsePathList(std::string_view text) {
  if (text.empty()) {
    return {};
  }
  if (text.find('"') == std::string_view::npos) {
    return {std::string(text)};
  }
  std::vector<std::string> paths;
  std::size_t at = 0;
  while (at < text.size()) {
    if (IsSpace(text[at])) {
      ++at;
      continue;
    }
    std::size_t end = 0;
    std::string_view path;
    if (text[at] == '"') {
      // An unclosed quote runs to the end of the text.
      end = text.find('"', at + 1);
      // For `"a" b`, end is 2, path is "a" (from 1, length 1) and at moves to 3. With no closing
      // quote, the length npos takes the rest.
      path = text.substr(at + 1, end == std::string_view::npos ? end : end - at - 1);
      end = end == std::string_view::npos ? text.size() : end + 1;
    } else {
      end = at;
      while (end < text.size() && !IsSpace(text[end]) && text[end] != '"') {
        ++end;
      }
      path = text.substr(at, end - at);
    }
    if (!path.empty()) {
      paths.emplace_back(path);
    }
    at = end;
  }
  return paths;
}

std::string FormatPathList(const std::vector<std::string>& paths) {
  if (paths.size() == 1) {
    return paths.front();
  }
  std::string text;
  for (const std::string& path : paths) {
    if (!text.empty()) {
      text += ' ';
    }
    text += '"' + path + '"';
  }
  return text;
}

}  // namespace dashtab::app
