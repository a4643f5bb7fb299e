/*
 * Checks the shell's IPC layer, where answer_ipc turns a Dispatcher's CommandAnswer into a Reply
 * with a status and a JSON body, plus a committed flag. A success answers 200 with the text as
 * given. A failure or a thrown exception answers 400 with the text quoted as a JSON string. A
 * refusal answers 503, and an oversized body 413. ipc_command decodes a call's path segment and
 * asks the dispatcher's facts function about that name, falling back to defaults when there is
 * none.
 */
#include "quenra/shell/ipc.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

namespace quenra {
namespace {

// A fake dispatcher that logs every call and answers by command name: success, echo, a write, a
// failure, a throw, or unknown.
struct Recorder {
  std::vector<std::pair<std::string, std::string>> calls;
  Dispatcher dispatcher() {
    // Captures this, so the Recorder must outlive every call made through the returned Dispatcher.
    return [this](std::string_view command, std::string_view args) -> CommandAnswer {
      calls.emplace_back(command, args);
      if (command == "nothing") return {true, "null"};
      if (command == "echo") return {true, std::string(args)};
      // The fourth field is what answer_ipc reports as committed, as the "writes" case expects.
      if (command == "writes") return {true, "null", CallRefusal::none, true};
      // The inner quotes and the non-ASCII dash make the expected 400 body show that the text is
      // escaped and quoted, not passed through.
      if (command == "fails") return {false, "piston \"p-1\" not found — sorry"};
      // The exception is caught and answered: the "throws" case expects 400 with "boom" as its
      // body.
      if (command == "throws") throw std::runtime_error("boom");
      return {false, "Command " + std::string(command) + " not found"};
    };
  }
};

TEST(Ipc, AnswersResultsAndErrorsInTheProtocol) {
  Recorder r;
  const Dispatcher d = r.dispatcher();
  struct Case {
    const char* command;
    const char* body;
    int status;
    const char* reply;
    // Defaults to false, so only the "writes" case has to name it.
    bool committed = false;
  };
  const Case cases[] = {
      {"nothing", "{}", 200, "null"},
      {"echo", R"({"a":[1,2]})", 200, R"({"a":[1,2]})"},
      {"echo", "", 200, "{}"},  // no body: an empty arguments object
      {"writes", "{}", 200, "null", true},
      {"fails", "{}", 400, R"("piston \"p-1\" not found — sorry")"},
      {"nope", "{}", 400, R"("Command nope not found")"},
      {"throws", "{}", 400, R"("boom")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const IpcAnswer answer = answer_ipc(d, c.command, c.body);
    EXPECT_EQ(answer.reply.status, c.status);
    EXPECT_EQ(answer.reply.body, c.reply);
    EXPECT_EQ(answer.committed, c.committed);
  }
}

// The command a call names is its path segment decoded, with the dispatcher's facts of that
// name; a dispatcher told none answers the widest bound, taking state and writing nothing.
TEST(Ipc, ACallsCommandIsItsDecodedNameWithItsFacts) {
  std::vector<std::string> asked;
  const Dispatcher d(
      [](std::string_view, std::string_view) {
        return CommandAnswer{true, "null"};
      },
      [&asked](std::string_view command) {
        asked.emplace_back(command);
        return CommandFacts{
            .body_bound = command == "save_vehicle" ? std::size_t{1024} : 0, .stateless = true, .writes = true};
      });
  // "%5F" decodes to "_", so the facts are looked up under "save_vehicle", not the raw segment.
  const IpcCommand command = ipc_command(d, "save%5Fvehicle");
  EXPECT_EQ(command.name, "save_vehicle");
  EXPECT_EQ(command.facts.body_bound, 1024u);
  EXPECT_TRUE(command.facts.stateless);
  EXPECT_TRUE(command.facts.writes);
  EXPECT_EQ(asked, std::vector<std::string>{"save_vehicle"}) << "looked up once, by the decoded name";

  // Recorder's dispatcher has no facts function, so the defaults apply: kMaxCommandBodyBytes, not
  // stateless, no writes.
  const IpcCommand bare = ipc_command(Recorder().dispatcher(), "save_vehicle");
  EXPECT_EQ(bare.facts.body_bound, kMaxCommandBodyBytes);
  EXPECT_FALSE(bare.facts.stateless);
  EXPECT_FALSE(bare.facts.writes);
}

// A call the dispatcher refused is a 503 with the refusal's text, and the limits reach it.
TEST(Ipc, ARefusedCallIsA503WithItsTextAndTheLimitsReachTheDispatcher) {
  const auto deadline = std::chrono::steady_clock::now();
  const Dispatcher d([deadline](std::string_view, std::string_view, const CallLimits& limits) -> CommandAnswer {
    // Refuses only when handed exactly this deadline; a call without limits carries another, so it
    // gets 200 instead.
    if (limits.deadline != deadline) return {true, "null"};
    return {false, "command refused: the call waited too long for the database", CallRefusal::waited_too_long};
  });
  const Reply refused = answer_ipc(d, "save_vehicle", "{}", CallLimits{.deadline = deadline}).reply;
  EXPECT_EQ(refused.status, 503);
  EXPECT_EQ(refused.body, R"("command refused: the call waited too long for the database")");
  EXPECT_EQ(answer_ipc(d, "save_vehicle", "{}").reply.status, 200) << "no limits unless given";
}

// A refusal made when memory was short may come without its text: the reply has its kind's.
TEST(Ipc, ARefusalWithoutItsTextIsAnsweredWithItsKindsText) {
  const Dispatcher d([](std::string_view, std::string_view) -> CommandAnswer {
    // An empty text with the out_of_memory kind; the reply supplies that kind's own text.
    return {false, "", CallRefusal::out_of_memory};
  });
  const Reply refused = answer_ipc(d, "save_vehicle", "{}").reply;
  EXPECT_EQ(refused.status, 503);
  EXPECT_EQ(refused.body, R"("command refused: the server is out of memory")");
}

TEST(Ipc, AnOversizedBodysRefusalNamesTheBound) {
  // The bound is named in the largest unit that divides it exactly: 65536 becomes "64 KiB", while
  // 1000 stays "1000 bytes".
  const std::pair<std::size_t, const char*> cases[] = {
      {kMaxCommandBodyBytes, "16 MiB"},
      {std::size_t{1} << 20, "1 MiB"},
      {std::size_t{64} << 10, "64 KiB"},
      {1000, "1000 bytes"},
  };
  for (const auto& [bound, named] : cases) {
    const Reply reply = oversized_ipc_refusal(bound);
    EXPECT_EQ(reply.status, 413);
    EXPECT_EQ(reply.body, std::string(R"("command refused: the arguments are larger than )") + named + "\"");
  }
  EXPECT_EQ(oversized_ipc_refusal().body, R"("command refused: the arguments are larger than 16 MiB")");
}

TEST(Ipc, ErrorTextsThatAreNotUtf8StillGiveJson) {
  EXPECT_EQ(json_quote("bad \xff byte"), "\"bad \xEF\xBF\xBD byte\"");
  EXPECT_EQ(json_quote("line\nbreak\t\x01"), R"("line\nbreak\t\u0001")");
  EXPECT_EQ(ipc_refusal(403, "no").status, 403);
  EXPECT_EQ(ipc_refusal(403, "no").body, "\"no\"");
}

}  // namespace
}  // namespace quenra
