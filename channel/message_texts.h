// Texts of the messages the host builds from templates. Every value pasted
// into a template is escaped as a JSON string value, so that no version text
// or error text can make a message the browsers refuse; a value with nothing
// to escape goes in as it is.
#pragma once

#include <string>
#include <string_view>

// {"topic":"hostVersion", "data":"<version>"}
std::string BuildHostVersionMessage(std::string_view version);

// {"topic":"status", "code":"<code>", "data":"<data>"}
std::string BuildStatusMessage(int code, std::string_view data);
