/*
 * Fills an AdRequest step by step through a chainable builder and answers lookups on the finished
 * request. build() hands out a copy and keeps the builder's own request, so one builder can build
 * several times.
 */
#include "platform/ads/ad_request.h"

#include <algorithm>

namespace rv::ads {

const std::string* AdRequest::extra(const std::string& key) const {
    for (auto& [k, v] : extras)
        if (k == key) return &v;
    return nullptr;
}

bool AdRequest::isTestDevice(const std::string& id) const {
    return std::find(testDevices.begin(), testDevices.end(), id) != testDevices.end();
}

AdRequest::Builder& AdRequest::Builder::addTestDevice(const std::string& id) {
    request_.testDevices.push_back(id);
    return *this;
}

AdRequest::Builder& AdRequest::Builder::addKeyword(const std::string& word) {
    request_.keywords.push_back(word);
    return *this;
}

AdRequest::Builder& AdRequest::Builder::setGender(Gender g) {
    request_.gender = g;
    return *this;
}

AdRequest::Builder& AdRequest::Builder::setBirthday(Date d) {
    request_.birthday = d;
    return *this;
}

AdRequest::Builder& AdRequest::Builder::tagForChildDirectedTreatment(bool childDirected) {
    request_.childDirected = childDirected;
    return *this;
}

AdRequest::Builder& AdRequest::Builder::addExtra(const std::string& key, const std::string& value) {
    // Adding "npa" as "1" and later as "0" leaves one entry, "0", in its first place.
    for (auto& [k, v] : request_.extras)
        if (k == key) {
            v = value;
            return *this;
        }
    request_.extras.emplace_back(key, value);
    return *this;
}

AdRequest AdRequest::Builder::build() const {
    // A default-constructed builder has no sink, and calling an empty std::function would throw. A
    // sink is told about each build, repeated ones included.
    if (built_) built_(request_);
    return request_;
}

}  // namespace rv::ads
