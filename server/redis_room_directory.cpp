/*
 * Keeps the room directory in Redis through Lua scripts that read and change the lease, room and
 * set keys in one step. A public method flattens its input to a list of strings and hands it with
 * a script to eval, which connects when needed and turns a fault into null plus a reason; the
 * reply then becomes a bool, a ClaimResult or a list of rooms. A shard must renew its lease before
 * it publishes, since the publish script refuses a shard without one. The calls share one
 * connection and one remembered failure, without a lock.
 */
#include "redis_room_directory.h"

#include <hiredis/hiredis.h>

#include <cstdlib>
#include <cstring>
#include <random>

namespace rv::server {

namespace {

// Keys: <p>lease:<shard> (expires), <p>room:<name> (hash, expires with its shard's lease),
// <p>shard:<shard> (set of its rooms), <p>rooms (set of every room), and one set of joinable
// rooms per game version and lobby, named by the caller. A room whose hash or lease is gone is
// dropped from the sets by whichever script meets it first.

// ARGV: prefix, shard, ttl in ms.
const char* kRenew = R"lua(
local p, shard, ttl = ARGV[1], ARGV[2], ARGV[3]
local held = redis.call('EXISTS', p .. 'lease:' .. shard)
redis.call('SET', p .. 'lease:' .. shard, '1', 'PX', ttl)
for _, n in ipairs(redis.call('SMEMBERS', p .. 'shard:' .. shard)) do
  redis.call('PEXPIRE', p .. 'room:' .. n, ttl)
end
redis.call('PEXPIRE', p .. 'shard:' .. shard, ttl)
return held
)lua";

// ARGV: prefix, shard.
const char* kRelease = R"lua(
local p, shard = ARGV[1], ARGV[2]
for _, n in ipairs(redis.call('SMEMBERS', p .. 'shard:' .. shard)) do
  local key = p .. 'room:' .. n
  if redis.call('HGET', key, 'shard') == shard then
    local j = redis.call('HGET', key, 'jkey')
    if j then redis.call('SREM', j, n) end
    redis.call('DEL', key)
    redis.call('SREM', p .. 'rooms', n)
  end
end
redis.call('DEL', p .. 'shard:' .. shard, p .. 'lease:' .. shard)
return 1
)lua";

// publish(prefix, name, version, lobby, shard, visible, open, players, max, joinable key).
const char* kPublishFn = R"lua(
local function publish(p, name, version, lobby, shard, visible, open, players, max, jkey)
  local ttl = redis.call('PTTL', p .. 'lease:' .. shard)
  if ttl <= 0 then return redis.error_reply('NOLEASE shard "' .. shard .. '" holds no lease') end
  local key = p .. 'room:' .. name
  local old = redis.call('HMGET', key, 'shard', 'jkey')
  if old[1] and old[1] ~= shard then redis.call('SREM', p .. 'shard:' .. old[1], name) end
  if old[2] then redis.call('SREM', old[2], name) end
  redis.call('HSET', key, 'version', version, 'lobby', lobby, 'shard', shard, 'visible', visible,
             'open', open, 'players', players, 'max', max, 'jkey', jkey)
  redis.call('PEXPIRE', key, ttl)
  redis.call('SADD', p .. 'shard:' .. shard, name)
  redis.call('PEXPIRE', p .. 'shard:' .. shard, ttl)
  redis.call('SADD', p .. 'rooms', name)
  local n, m = tonumber(players), tonumber(max)
  if visible == '1' and open == '1' and (m <= 0 or n < m) then redis.call('SADD', jkey, name) end
  return 1
end
)lua";

// ARGV: prefix, name, version, lobby, shard, visible, open, players, max, joinable key.
const std::string kPublish = std::string(kPublishFn) + R"lua(
return publish(ARGV[1], ARGV[2], ARGV[3], ARGV[4], ARGV[5], ARGV[6], ARGV[7], ARGV[8], ARGV[9], ARGV[10])
)lua";

// ARGV: prefix, name.
const char* kRemove = R"lua(
local p, name = ARGV[1], ARGV[2]
local key = p .. 'room:' .. name
local f = redis.call('HMGET', key, 'shard', 'jkey')
if f[1] then redis.call('SREM', p .. 'shard:' .. f[1], name) end
if f[2] then redis.call('SREM', f[2], name) end
redis.call('DEL', key)
redis.call('SREM', p .. 'rooms', name)
return 1
)lua";

// claim(prefix, joinable key, a random number): nil, or the claimed room's name and fields.
const char* kClaimFn = R"lua(
local function claim(p, jkey, rnd)
  local best, fewest = {}, nil
  for _, n in ipairs(redis.call('SMEMBERS', jkey)) do
    local f = redis.call('HMGET', p .. 'room:' .. n, 'shard', 'visible', 'open', 'players', 'max')
    local players, max = tonumber(f[4]), tonumber(f[5])
    if not f[1] or redis.call('EXISTS', p .. 'lease:' .. f[1]) == 0 then
      redis.call('SREM', jkey, n)
      redis.call('SREM', p .. 'rooms', n)
      redis.call('DEL', p .. 'room:' .. n)
    elseif f[2] ~= '1' or f[3] ~= '1' or (max > 0 and players >= max) then
      redis.call('SREM', jkey, n)
    elseif fewest == nil or players < fewest then
      best, fewest = {n}, players
    elseif players == fewest then
      best[#best + 1] = n
    end
  end
  if #best == 0 then return false end
  local n = best[(tonumber(rnd) % #best) + 1]
  local key = p .. 'room:' .. n
  local players = redis.call('HINCRBY', key, 'players', 1)
  local max = tonumber(redis.call('HGET', key, 'max'))
  if max > 0 and players >= max then redis.call('SREM', jkey, n) end
  local f = redis.call('HMGET', key, 'version', 'lobby', 'shard', 'visible', 'open', 'players', 'max')
  return {n, f[1], f[2], f[3], f[4], f[5], f[6], f[7]}
end
)lua";

// ARGV: prefix, joinable key, a random number.
const std::string kClaim = std::string(kClaimFn) + "return claim(ARGV[1], ARGV[2], ARGV[3])\n";

// ARGV: the publish's ten, then a random number. A claimed room, or nil once the caller's own
// room is published: two searches that cross always meet, since one of them runs first.
const std::string kClaimOrPublish = std::string(kClaimFn) + kPublishFn + R"lua(
local c = claim(ARGV[1], ARGV[10], ARGV[11])
if c then return c end
local r = publish(ARGV[1], ARGV[2], ARGV[3], ARGV[4], ARGV[5], ARGV[6], ARGV[7], ARGV[8], ARGV[9], ARGV[10])
if type(r) == 'table' and r.err then return r end
return false
)lua";

// ARGV: prefix. Returns one entry per live room, as the claim does.
const char* kList = R"lua(
local p = ARGV[1]
local out = {}
for _, n in ipairs(redis.call('SMEMBERS', p .. 'rooms')) do
  local key = p .. 'room:' .. n
  local f = redis.call('HMGET', key, 'version', 'lobby', 'shard', 'visible', 'open', 'players', 'max')
  if not f[3] or redis.call('EXISTS', p .. 'lease:' .. f[3]) == 0 then
    redis.call('SREM', p .. 'rooms', n)
    redis.call('DEL', key)
  else
    out[#out + 1] = {n, f[1], f[2], f[3], f[4], f[5], f[6], f[7]}
  end
end
return out
)lua";

// Spells each byte as two digits, so "1.0" becomes "312e30". The bytes are read as unsigned
// because a negative char would index outside the table.
std::string hex(const std::string& s) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char ch : s) {
        out.push_back(digits[ch >> 4]);
        out.push_back(digits[ch & 15]);
    }
    return out;
}

// Copies by the reply's own length, so a zero byte inside a value survives. A null reply or a nil
// field gives an empty string, which atoi below reads as 0.
std::string str(const redisReply* r) {
    return r && (r->type == REDIS_REPLY_STRING || r->type == REDIS_REPLY_STATUS) ? std::string(r->str, r->len)
                                                                                 : std::string();
}

// The eight fields of a room entry, in the scripts' order.
std::optional<DirectoryRoom> roomOf(const redisReply* r) {
    // The count check makes the fixed indexes below valid; the claim and list scripts build
    // entries of the name plus seven hash fields.
    if (!r || r->type != REDIS_REPLY_ARRAY || r->elements != 8) return std::nullopt;
    DirectoryRoom room;
    room.name = str(r->element[0]);
    room.gameVersion = str(r->element[1]);
    room.lobby = str(r->element[2]);
    room.shard = str(r->element[3]);
    room.visible = str(r->element[4]) == "1";
    room.open = str(r->element[5]) == "1";
    room.players = std::atoi(str(r->element[6]).c_str());
    room.maxPlayers = std::atoi(str(r->element[7]).c_str());
    return room;
}

// Splits into whole seconds and leftover microseconds: 1500 ms gives 1 s and 500000 us.
timeval toTimeval(std::chrono::milliseconds ms) {
    return {static_cast<time_t>(ms.count() / 1000), static_cast<suseconds_t>(ms.count() % 1000 * 1000)};
}

}  // namespace

void RedisRoomDirectory::ReplyDeleter::operator()(redisReply* r) const {
    freeReplyObject(r);
}

RedisRoomDirectory::RedisRoomDirectory(Settings settings) : settings_(std::move(settings)) {}

// Closes the connection but releases no lease; rooms still listed stay until their shard's lease
// expires.
RedisRoomDirectory::~RedisRoomDirectory() {
    disconnect();
}

std::string RedisRoomDirectory::where() const {
    return "redis " + settings_.host + ":" + std::to_string(settings_.port);
}

// Clearing the pointer allows a second call and makes connect open a new connection. The context's
// errstr is freed too, so callers copy that text first.
void RedisRoomDirectory::disconnect() {
    if (context_) redisFree(context_);
    context_ = nullptr;
}

// Leaves either a context_ and an empty lastError_, or no context_ and the reason in lastError_.
// An existing connection is not tested, so a break shows up when eval sends over it.
bool RedisRoomDirectory::connect(std::string* why) {
    if (context_) return true;
    auto now = std::chrono::steady_clock::now();
    // A non-empty lastError_ marks a failed last attempt. With retryAfter at 500 ms, a call 200 ms
    // after failedAt_ gets the stored reason without touching the network, and one at 500 ms tries
    // again. A retryAfter of 0, as RedisProcess passes, tries on every call.
    if (!lastError_.empty() && now - failedAt_ < settings_.retryAfter) {
        if (why) *why = lastError_;
        return false;
    }
    context_ =
        redisConnectWithTimeout(settings_.host.c_str(), settings_.port, toTimeval(settings_.connectTimeout));
    if (!context_ || context_->err) {
        lastError_ = "room directory unavailable (" + where() +
                     "): " + (context_ ? context_->errstr : "cannot allocate a connection");
        failedAt_ = now;
        disconnect();
        if (why) *why = lastError_;
        return false;
    }
    redisSetTimeout(context_, toTimeval(settings_.commandTimeout));
    lastError_.clear();
    return true;
}

RedisRoomDirectory::Reply RedisRoomDirectory::eval(const std::string& script,
                                                   const std::vector<std::string>& args, std::string* why) {
    if (!connect(why)) return nullptr;
    // The "0" says that no KEYS follow, so the scripts get every value, key names included, as
    // ARGV. The byte lengths in lens let arguments hold spaces or zero bytes. argv merely points
    // into script and args, so both must stay unchanged until the last send.
    std::vector<const char*> argv{"EVAL", script.c_str(), "0"};
    std::vector<std::size_t> lens{4, script.size(), 1};
    for (auto& a : args) {
        argv.push_back(a.data());
        lens.push_back(a.size());
    }
    Reply r(static_cast<redisReply*>(
        redisCommandArgv(context_, static_cast<int>(argv.size()), argv.data(), lens.data())));
    if (!r && context_->err == REDIS_ERR_EOF) {
        // Closed by the server while idle (a Redis restarted since the last call): the command never
        // ran, so it is sent once more over a fresh connection.
        disconnect();
        // lastError_ is empty while a connection stands, so retryAfter does not hold this attempt
        // back. A second failed send is not repeated but handled as a fault below.
        if (!connect(why)) return nullptr;
        r.reset(static_cast<redisReply*>(
            redisCommandArgv(context_, static_cast<int>(argv.size()), argv.data(), lens.data())));
    }
    if (!r) {
        // The connection is broken (refused, reset or timed out): the next call connects afresh.
        lastError_ = "room directory unavailable (" + where() +
                     "): " + (context_->errstr[0] ? context_->errstr : "no answer");
        // The clock is read afresh because the command may have used up its whole timeout; the
        // full retryAfter starts from here.
        failedAt_ = std::chrono::steady_clock::now();
        disconnect();
        if (why) *why = lastError_;
        return nullptr;
    }
    // The server did answer, so the connection is kept and the next call goes out at once. A
    // publish without a lease ends here with the script's NOLEASE text.
    if (r->type == REDIS_REPLY_ERROR) {
        if (why) *why = "room directory refused (" + where() + "): " + std::string(r->str, r->len);
        return nullptr;
    }
    return r;
}

std::string RedisRoomDirectory::joinableKey(const std::string& gameVersion, const std::string& lobby) const {
    // Hex keeps any version or lobby text from running into the key's separators.
    return settings_.prefix + "joinable:" + hex(gameVersion) + ":" + hex(lobby);
}

bool RedisRoomDirectory::renewLease(const std::string& shard, double ttlSeconds, std::string* why,
                                    bool* lapsed) {
    // Redis takes the expiry in whole milliseconds: 5 s becomes 5000, while 0.0004 s is cut to 0
    // and refused below.
    auto ms = static_cast<long long>(ttlSeconds * 1000);
    if (shard.empty() || ms <= 0) {
        if (why) *why = "a lease needs a shard address and a positive time";
        return false;
    }
    Reply r = eval(kRenew, {settings_.prefix, shard, std::to_string(ms)}, why);
    // The script looks for the lease before setting it, so 0 means there was none and the shard
    // must publish its rooms again. When the call fails, lapsed keeps the caller's value.
    if (r && lapsed) *lapsed = r->type != REDIS_REPLY_INTEGER || r->integer == 0;
    return r != nullptr;
}

// Deletes the rooms whose hash still names this shard; a room that another shard has since
// published under the same name stays.
bool RedisRoomDirectory::releaseLease(const std::string& shard, std::string* why) {
    return eval(kRelease, {settings_.prefix, shard}, why) != nullptr;
}

// The order is a contract with the scripts, which read by position from 1: the prefix is ARGV[1],
// the name ARGV[2], the joinable key ARGV[10]. A change here needs the same change in kPublish and
// kClaimOrPublish, whose random number follows as ARGV[11]. Flags go as "1" or "0" because the
// scripts compare them with '1'.
std::vector<std::string> RedisRoomDirectory::publishArgs(const DirectoryRoom& room) const {
    return {settings_.prefix,
            room.name,
            room.gameVersion,
            room.lobby,
            room.shard,
            room.visible ? "1" : "0",
            room.open ? "1" : "0",
            std::to_string(room.players),
            std::to_string(room.maxPlayers),
            joinableKey(room.gameVersion, room.lobby)};
}

bool RedisRoomDirectory::publish(const DirectoryRoom& room, std::string* why) {
    if (room.name.empty()) {
        if (why) *why = "a room needs a name";
        return false;
    }
    // The script takes the name out of its old joinable set and adds it again only if the room is
    // visible, open and has a free seat, so republishing a full room ends its matchmaking.
    return eval(kPublish, publishArgs(room), why) != nullptr;
}

// An unknown name succeeds too, since the script returns 1 whether or not it found the room.
bool RedisRoomDirectory::remove(const std::string& name, std::string* why) {
    return eval(kRemove, {settings_.prefix, name}, why) != nullptr;
}

namespace {
std::string randomArg() {
    // One generator per thread needs no lock. The claim script takes the number modulo the count
    // of tied rooms and adds 1: 7 with 3 rooms picks the second.
    thread_local std::mt19937 rng{std::random_device{}()};
    return std::to_string(rng() & 0x7fffffff);
}
}  // namespace

ClaimResult RedisRoomDirectory::claimRandom(const std::string& gameVersion, const std::string& lobby) {
    std::string why;
    Reply r = eval(kClaim, {settings_.prefix, joinableKey(gameVersion, lobby), randomArg()}, &why);
    return claimAnswer(std::move(r), why);
}

ClaimResult RedisRoomDirectory::claimOrPublish(const DirectoryRoom& mine) {
    if (mine.name.empty()) return {ClaimResult::Failed, {}, "a room needs a name"};
    std::vector<std::string> args = publishArgs(mine);
    args.push_back(randomArg());
    std::string why;
    Reply r = eval(kClaimOrPublish, args, &why);
    return claimAnswer(std::move(r), why);
}

// Reads the answer of both claim scripts. It owns the reply and copies the texts out, so the
// result does not point into freed memory.
ClaimResult RedisRoomDirectory::claimAnswer(Reply r, const std::string& why) {
    ClaimResult out;
    if (!r) {
        out.outcome = ClaimResult::Failed;
        out.error = why;
        return out;
    }
    // A script's false arrives as nil and leaves the default NoMatch. After claimOrPublish that
    // also means the caller's own room is now listed; a refused publish is an error reply and ends
    // as Failed.
    if (r->type == REDIS_REPLY_NIL) return out;
    auto room = roomOf(r.get());
    if (!room) {
        out.outcome = ClaimResult::Failed;
        out.error = "room directory answered a claim with something else than a room (" + where() + ")";
        return out;
    }
    out.outcome = ClaimResult::Claimed;
    out.room = std::move(*room);
    return out;
}

// Nullopt means that no usable answer came, while an empty list still proves that Redis answered;
// RedisProcess::start relies on this to see when its server is up.
std::optional<std::vector<DirectoryRoom>> RedisRoomDirectory::rooms(std::string* why) {
    Reply r = eval(kList, {settings_.prefix}, why);
    if (!r) return std::nullopt;
    std::vector<DirectoryRoom> out;
    if (r->type != REDIS_REPLY_ARRAY) return out;
    for (std::size_t i = 0; i < r->elements; ++i)
        if (auto room = roomOf(r->element[i])) out.push_back(std::move(*room));
    return out;
}

}  // namespace rv::server
