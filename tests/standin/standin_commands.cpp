// What the stand-in engine does with each text it is handed. A text that is
// JSON with a "cmd" member is a command for it:
//   {"cmd":"reply", "topic":T, "data":D or null, "repeat":N}
//       one event T whose data is D repeated N times (default 1), or null data
//   {"cmd":"pump", "times":N, "topic":P}
//       N pump requests (default 1) with topic P (default the exact pump
//       topic), then the event "pumped" with {"depth":d, "received":[...]}:
//       the call nesting depth and the texts that reached the engine meanwhile
//   {"cmd":"report"}
//       the event "report" with {"browserCode", "tableSize", "tag",
//       "fpFlagsAfterStart", "fpFlagsAtFirstCall", "texts", "lengths"}:
//       everything recorded since the library was loaded
//   {"cmd":"burst", "topic":T, "data":D, "count":N}
//       N events T with the data D, one after another from this one call
//   {"cmd":"timer", "ms":N, "topic":T}
//       a window timer on the calling thread whose firing sends the event T
//       with the data "timer fired"
// Every text is recorded, commands or not.
#include "tests/standin/standin.h"

#include <windows.h>

#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <vector>

namespace standin {
namespace {

using nlohmann::json;

std::vector<std::string> texts;
std::vector<int> lengths;
int callDepth = 0;
std::map<UINT_PTR, std::string> timerTopics;

std::wstring Utf16(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int units = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                          nullptr, 0);
    std::wstring out(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), units);
    return out;
}

std::string Dump(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

void Reply(const json& command) {
    const std::string topic = command.value("topic", std::string("reply"));
    const auto data = command.find("data");
    if (data == command.end() || data->is_null()) {
        SendNullEvent(topic);
        return;
    }
    const std::wstring unit = Utf16(data->get<std::string>());
    const int repeat = command.value("repeat", 1);
    std::wstring text;
    text.reserve(unit.size() * static_cast<std::size_t>(repeat > 0 ? repeat : 0));
    for (int i = 0; i < repeat; ++i) text += unit;
    SendEvent(topic, text);
}

void Burst(const json& command) {
    const std::string topic = command.value("topic", std::string("burst"));
    const std::wstring data = Utf16(command.value("data", std::string()));
    const int count = command.value("count", 1);
    for (int i = 0; i < count; ++i) SendEvent(topic, data);
}

void Pump(const json& command) {
    const std::string topic = command.value("topic", std::string(CORVANTA_PUMP_TOPIC));
    const int times = command.value("times", 1);
    const std::size_t before = texts.size();
    for (int i = 0; i < times; ++i) hostCallback(topic.c_str(), nullptr);
    json received = json::array();
    for (std::size_t i = before; i < texts.size(); ++i) received.push_back(texts[i]);
    SendEvent("pumped", Dump(json{{"depth", callDepth}, {"received", received}}));
}

void Report() {
    SendEvent("report", Dump(json{{"browserCode", startRecord.browserCode},
                                  {"tableSize", startRecord.tableSize},
                                  {"tag", startRecord.tag},
                                  {"fpFlagsAfterStart", startRecord.fpFlagsAfterStart},
                                  {"fpFlagsAtFirstCall", startRecord.fpFlagsAtFirstCall},
                                  {"texts", texts},
                                  {"lengths", lengths}}));
}

void CALLBACK TimerFired(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    const auto found = timerTopics.find(id);
    if (found == timerTopics.end()) return;
    const std::string topic = found->second;
    timerTopics.erase(found);
    SendEvent(topic, std::string("timer fired"));
}

void StartTimer(const json& command) {
    const UINT ms = command.value("ms", 10u);
    const UINT_PTR id = SetTimer(nullptr, 0, ms, &TimerFired);
    if (id != 0) timerTopics[id] = command.value("topic", std::string("timer"));
}

void RunCommand(const json& command) {
    const std::string name = command.value("cmd", std::string());
    if (name == "reply") Reply(command);
    if (name == "burst") Burst(command);
    if (name == "pump") Pump(command);
    if (name == "report") Report();
    if (name == "timer") StartTimer(command);
}

}  // namespace

void SendEvent(const std::string& topic, const std::wstring& data) {
    if (hostCallback != nullptr) hostCallback(topic.c_str(), data.c_str());
}

void SendEvent(const std::string& topic, const std::string& utf8Data) {
    SendEvent(topic, Utf16(utf8Data));
}

void SendNullEvent(const std::string& topic) {
    if (hostCallback != nullptr) hostCallback(topic.c_str(), nullptr);
}

void HandleCall(const char* text, int length) {
    if (texts.empty()) startRecord.fpFlagsAtFirstCall = RaisedFpFlags();
    texts.emplace_back(text);
    lengths.push_back(length);
    ++callDepth;
    const json command = json::parse(text, nullptr, false);
    if (command.is_object() && command.contains("cmd")) {
        try {
            RunCommand(command);
        } catch (const json::exception& error) {
            Journal(std::string("bad command: ") + error.what());
        }
    }
    --callDepth;
}

void KillTimers() {
    for (const auto& timer : timerTopics) KillTimer(nullptr, timer.first);
    timerTopics.clear();
}

}  // namespace standin
