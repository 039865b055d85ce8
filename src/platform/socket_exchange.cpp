#include "platform/socket_exchange.h"

#include <algorithm>

#include "common/error.h"
#include "monitor/network.h"
#include "platform/channel_limits.h"

namespace ardenkeep {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

void WriteAll(StreamSocket& socket, const std::string& data, steady_clock::time_point deadline) {
  size_t done = 0;
  while (done < data.size()) {
    const int ready = socket.Wait(true, deadline);
    if (ready == 0) throw ArdenkeepError("Socket write timed out");
    if (ready & StreamSocket::kBroken) RaiseSocket("write", socket.PendingError());
    done += socket.SendSome(data.data() + done, data.size() - done);
  }
}

// Takes up to `count` bytes that are already pending, without waiting. A reset or close ends the
// read with what was taken: the bytes a peer sent before it reset the connection are still its
// answer.
std::string ReadPending(StreamSocket& socket, size_t count) {
  std::string data(count, '\0');
  size_t done = 0;
  while (done < count) {
    const size_t n = socket.ReadSome(data.data() + done, count - done);
    if (n == 0) break;
    done += n;
  }
  data.resize(done);
  return data;
}

}  // namespace

void RaiseSocket(const std::string& what, const std::string& detail) {
  throw ArdenkeepError("Socket " + what + " error: " + detail);
}

int MillisecondsLeft(steady_clock::time_point deadline) {
  const auto left = std::chrono::ceil<milliseconds>(deadline - steady_clock::now());
  return static_cast<int>(std::clamp<milliseconds::rep>(left.count(), 0, 1 << 30));
}

int ExchangeOn(std::unique_ptr<StreamSocket> socket, const std::string& request, std::string& reply,
               milliseconds stream_limit, milliseconds reply_wait) {
  if (!socket) return kSocketConnectFailed;
  WriteAll(*socket, request, steady_clock::now() + stream_limit);
  // Any event ends the wait, an error (a reset) included; what was pending is judged either way.
  if (socket->Wait(false, steady_clock::now() + reply_wait) == 0) return kSocketNoReply;
  // One look at what is pending; a peer that closed or reset without a word leaves nothing.
  reply = ReadPending(*socket, std::min(socket->Pending(), kMaxSocketReplyBytes));
  return kSocketDone;
}

int SendOn(std::unique_ptr<StreamSocket> socket, const std::string& data,
           milliseconds stream_limit) {
  if (!socket) return kSocketConnectFailed;
  WriteAll(*socket, data, steady_clock::now() + stream_limit);
  // Ends our side cleanly, so the line is delivered before the connection goes away.
  socket->ShutdownSend();
  return kSocketDone;
}

}  // namespace ardenkeep
