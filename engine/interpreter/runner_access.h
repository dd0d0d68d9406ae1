// The text that names the running event command in error messages of every engine subsystem:
// "処理地点:【" with the running map event, common event and line, and for a called event the
// chain of its callers.
#pragma once

#include <string>

std::string GetErrorLocationText();
