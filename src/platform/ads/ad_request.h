// An ad request: what the game tells the advertising network about one ad it wants loaded (test
// devices, keywords, audience hints and string extras). Built with AdRequest::Builder:
//
//   AdRequest r = plugin.requestBuilder()
//                     .addTestDevice(ads::kSimulatorTestDevice)
//                     .addKeyword("game")
//                     .addExtra("npa", "1")
//                     .build();
//
// A builder taken from the plug-in reports every request it builds to the plug-in, so tests can
// read exactly what the game asked for.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace rv::ads {

// The test-device marker that stands for any emulator.
inline constexpr const char* kSimulatorTestDevice = "SIMULATOR";

enum class Gender { Unknown, Male, Female };

struct Date {
    int year = 0;
    int month = 0;  // 1..12
    int day = 0;    // 1..31
    bool operator==(const Date&) const = default;
};

struct AdRequest {
    std::vector<std::string> testDevices;
    std::vector<std::string> keywords;
    Gender gender = Gender::Unknown;
    std::optional<Date> birthday;
    // Unset lets the network decide; true or false is the app's own statement.
    std::optional<bool> childDirected;
    // In the order they were added; a key appears at most once.
    std::vector<std::pair<std::string, std::string>> extras;

    // The value of an extra, or null.
    const std::string* extra(const std::string& key) const;
    bool isTestDevice(const std::string& id) const;

    class Builder;
};

class AdRequest::Builder {
  public:
    using Sink = std::function<void(const AdRequest&)>;
    Builder() = default;
    explicit Builder(Sink built) : built_(std::move(built)) {}

    Builder& addTestDevice(const std::string& id);
    Builder& addKeyword(const std::string& word);
    Builder& setGender(Gender g);
    Builder& setBirthday(Date d);
    Builder& tagForChildDirectedTreatment(bool childDirected);
    // Adding a key again replaces its value and keeps its place.
    Builder& addExtra(const std::string& key, const std::string& value);
    AdRequest build() const;

  private:
    AdRequest request_;
    Sink built_;
};

}  // namespace rv::ads
