#include "session.h"

#include <sys/socket.h>

#include <optional>

#include "login.h"
#include "packet_io.h"
#include "sql_lexer.h"
#include "tokens.h"
#include "wire.h"

namespace ardenkeep::standin {

TraceLog::TraceLog(const std::string& path) : file_(std::fopen(path.c_str(), "a")) {}

TraceLog::~TraceLog() {
  if (file_) std::fclose(file_);
}

void TraceLog::Write(const std::string& statement) {
  std::string line = statement;
  for (auto& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  std::lock_guard<std::mutex> lock(mu_);
  if (!file_) return;
  std::fputs(line.c_str(), file_);
  std::fputc('\n', file_);
  std::fflush(file_);
}

namespace {

class Connection {
 public:
  Connection(int fd, Engine& engine, TraceLog* trace)
      : io_(fd), engine_(engine), trace_(trace), cfg_(engine.config()) {}
  ~Connection() { engine_.RemoveSession(&state_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void Run() {
    if (!Login()) return;
    // What a reset of the connection returns to: the session as the login left it.
    const SessionState at_login = state_;
    int batches = 0;
    for (;;) {
      uint8_t type = 0;
      std::string payload;
      MessageFlags flags;
      if (!io_.ReadMessage(type, payload, &flags)) return;
      if (type == kPacketAttention) {
        // Nothing runs any more (the answer went out whole): only the acknowledgement is due.
        AcknowledgeAttention();
        continue;
      }
      if (flags.ignore) {
        // The client broke off sending this request: none of it runs, and a lone DONE with the
        // error bit tells the client that it was dropped (no attention acknowledgement).
        io_.Append(TokenDone(0xFD, kDoneError, 0, 0, state_.tds_version));
        io_.Finish();
        continue;
      }
      if (flags.reset) {
        // As if the client had logged out and in again (a pooled connection handed on): database,
        // SET options and counters go back to the login's, and the answer says so first.
        engine_.ResetSession(state_, at_login);
        io_.Append(TokenEnvChange(kEnvResetAck, "", ""));
      }
      switch (type) {
        case kPacketSqlBatch: {
          const std::string sql = BatchText(payload);
          if (trace_) trace_->Write(sql);
          ++batches;
          if (cfg_.faults.drop_after_statements > 0 && batches > cfg_.faults.drop_after_statements)
            return;  // the caller closes the socket without an answer
          if (Held(sql)) {
            // Like a statement blocked on a lock: nothing comes back until the client cancels.
            // A client that leaves instead (or the server stopping) ends the session.
            if (!io_.WaitAttention(-1)) return;
            CancelResponse();
            break;
          }
          if (Matches(sql, cfg_.faults.fail_statement)) {
            Reply r;
            AddMessage(r, 1222, 16, 56, "Lock request time out period exceeded.");
            AddDone(r, kDoneError, 0, 0);
            Stream(r);
            EndResponse();
            break;
          }
          if (cfg_.faults.delay_ms > 0 && io_.WaitAttention(cfg_.faults.delay_ms)) {
            CancelResponse();
            break;
          }
          RunBatch(sql);
          break;
        }
        case kPacketRpc:
        case kPacketTransactionManager: {
          if (trace_)
            trace_->Write(type == kPacketRpc ? "-- RPC request (not supported)"
                                             : "-- transaction manager request (not supported)");
          Reply r;
          AddMessage(r, 50000, 16, 1,
                     "sqlserver-standin supports SQL batches only (no RPC or transaction manager "
                     "requests): use SQLExecDirect without bound parameters.");
          AddDone(r, kDoneError, 0, 0);
          Stream(r);
          EndResponse();
          break;
        }
        default:
          return;
      }
    }
  }

 private:
  // ALL_HEADERS (TDS 7.2+) precedes the statement text: its first four bytes give its length.
  static std::string BatchText(const std::string& payload) {
    size_t offset = 0;
    const uint32_t total = ReadU32(payload, 0);
    if (payload.size() >= 4 && total >= 4 && total <= payload.size() && total < 1024 &&
        ReadU32(payload, 4) + 4 <= total + 4)
      offset = total;
    return Utf16LeToUtf8(payload.data() + offset, payload.size() - offset);
  }

  // The acknowledgement of a cancel: a message of its own holding only a DONE with the
  // attention bit. Clients read the answer to the cancelled request to its end and then look
  // for the acknowledgement in the next message.
  void AcknowledgeAttention() {
    io_.Append(TokenDone(0xFD, kDoneAttention, 0, 0, state_.tds_version));
    io_.Finish();
  }

  // A cancel that came while the request ran: its answer ends where it is with a final DONE
  // (nothing more of the batch runs), then the acknowledgement follows.
  void CancelResponse() {
    if (!held_done_) held_done_ = HeldDone{0xFD, kDoneFinal, 0, 0};
    EndResponse();
    AcknowledgeAttention();
  }

  static bool Matches(const std::string& sql, const std::string& pattern) {
    return !pattern.empty() && Upper(sql).find(Upper(pattern)) != std::string::npos;
  }
  bool Held(const std::string& sql) const { return Matches(sql, cfg_.faults.hold_statement); }

  bool Login() {
    uint8_t type = 0;
    std::string payload;
    if (!io_.ReadMessage(type, payload)) return false;
    if (type == kPacketPrelogin) {
      io_.Append(PreloginReply(cfg_.product_version));
      if (!io_.Finish()) return false;
      if (!io_.ReadMessage(type, payload)) return false;
    }
    if (type != kPacketLogin7) return false;
    const std::optional<Login7> login = ParseLogin7(payload);
    if (!login) return false;
    const auto refuse = [&](bool unknown_db, const std::string& db) {
      if (unknown_db)
        io_.Append(TokenMessage(
            true, 4060, 1, 11,
            "Cannot open database \"" + db + "\" requested by the login. The login failed.",
            cfg_.server_name, "", 1));
      io_.Append(TokenMessage(true, 18456, 1, 14, "Login failed for user '" + login->user + "'.",
                              cfg_.server_name, "", 1));
      io_.Append(TokenDone(0xFD, kDoneError, 0, 0, state_.tds_version));
      io_.Finish();
      return false;
    };
    // The client's version or the release's own, whichever is older: the client downgrades to
    // what the LOGINACK states, as against a real server of that release.
    state_.tds_version = std::min(login->tds_version, cfg_.TdsVersion());
    if (state_.tds_version < kTds71) {
      io_.Append(TokenMessage(true, 50000, 1, 16,
                              "sqlserver-standin speaks TDS 7.1 to 7.4 only (no TDS 7.0 or 4.2).",
                              cfg_.server_name, "", 1));
      return refuse(false, "");
    }
    if (cfg_.faults.refuse_logins || Upper(login->user) != Upper(cfg_.login) ||
        login->password != cfg_.password)
      return refuse(false, "");
    const std::string wanted = login->database.empty() ? cfg_.default_database : login->database;
    const std::string canonical = engine_.CanonicalName(wanted);
    if (canonical.empty()) return refuse(true, wanted);
    state_.spid = engine_.NewSpid();
    state_.database = canonical;
    engine_.AddSession(&state_);
    state_.login = login->user;
    state_.host = login->host;
    state_.app = login->app;
    state_.ansi_warnings = login->odbc;
    io_.set_spid(static_cast<uint16_t>(state_.spid));
    uint32_t size = login->packet_size == 0 ? 4096 : login->packet_size;
    size = std::max<uint32_t>(512, std::min<uint32_t>(32767, size));
    io_.Append(TokenEnvChange(kEnvDatabase, canonical, "master"));
    io_.Append(TokenMessage(false, 5701, 2, 0, "Changed database context to '" + canonical + "'.",
                            cfg_.server_name, "", 1));
    io_.Append(TokenEnvChangeCollation(engine_.DatabaseCollation(canonical)));
    io_.Append(TokenEnvChange(kEnvLanguage, "us_english", ""));
    io_.Append(TokenMessage(false, 5703, 1, 0, "Changed language setting to us_english.",
                            cfg_.server_name, "", 1));
    io_.Append(TokenLoginAck("Microsoft SQL Server", cfg_.product_version, state_.tds_version));
    io_.Append(TokenEnvChange(kEnvPacketSize, std::to_string(size), "4096"));
    io_.Append(TokenDone(0xFD, kDoneFinal, 0, 0, state_.tds_version));
    const bool ok = io_.Finish();
    io_.set_packet_size(size);
    return ok;
  }

  // Runs the batch statement by statement, each answer streamed as soon as it is there; a
  // cancel noticed while rows stream or between statements stops the rest of the batch.
  void RunBatch(const std::string& sql) {
    bool cancelled = false;
    engine_.Execute(state_, sql, [&](const Reply& answer) {
      cancelled = !Stream(answer) || io_.PollAttention();
      return !cancelled;
    });
    if (cancelled)
      CancelResponse();
    else
      EndResponse();
  }

  // Appends an answer's tokens to the response; false when a cancel arrived while rows streamed
  // (the rows after it are not sent).
  bool Stream(const Reply& reply) {
    for (const ReplyItem& item : reply) {
      switch (item.kind) {
        case ReplyItem::Kind::kColumns:
          columns_ = item.columns;
          Emit(TokenColMetadata(columns_, state_.tds_version));
          break;
        case ReplyItem::Kind::kRow:
          if (cfg_.faults.row_delay_ms > 0 ? io_.WaitAttention(cfg_.faults.row_delay_ms)
                                           : io_.PollAttention())
            return false;
          Emit(TokenRow(columns_, item.values));
          break;
        case ReplyItem::Kind::kMessage:
          Emit(TokenMessage(item.severity > 10, item.number, item.state, item.severity, item.text,
                            cfg_.server_name, item.proc, item.line));
          break;
        case ReplyItem::Kind::kDone:
        case ReplyItem::Kind::kDoneProc:
          ReleaseHeldDone(true);
          held_done_ =
              HeldDone{static_cast<uint8_t>(item.kind == ReplyItem::Kind::kDone ? 0xFD : 0xFE),
                       item.status, item.curcmd, item.count};
          break;
        case ReplyItem::Kind::kDoneInProc:
          // Inside a procedure more always follows (at least its DONEPROC).
          Emit(TokenDone(0xFF, static_cast<uint16_t>(item.status | kDoneMore), item.curcmd,
                         item.count, state_.tds_version));
          break;
        case ReplyItem::Kind::kReturnStatus:
          Emit(TokenReturnStatus(item.number));
          break;
        case ReplyItem::Kind::kEnvDatabase:
          Emit(TokenEnvChange(kEnvDatabase, item.text, item.old));
          break;
        case ReplyItem::Kind::kEnvCollation:
          Emit(TokenEnvChangeCollation(FindCollation(item.text).value_or(cfg_.collation)));
          break;
      }
    }
    return true;
  }

  // A DONE or DONEPROC waits until the next token shows whether more follows (DONE_MORE): a
  // batch's later statements run only after it was streamed.
  void ReleaseHeldDone(bool more) {
    if (!held_done_) return;
    const HeldDone d = *held_done_;
    held_done_.reset();
    io_.Append(TokenDone(d.token, static_cast<uint16_t>(d.status | (more ? kDoneMore : 0)),
                         d.curcmd, d.count, state_.tds_version));
  }

  void Emit(const std::string& tokens) {
    ReleaseHeldDone(true);
    io_.Append(tokens);
  }

  void EndResponse() {
    ReleaseHeldDone(false);
    io_.Finish();
  }

  struct HeldDone {
    uint8_t token;
    uint16_t status;
    uint16_t curcmd;
    uint64_t count;
  };

  PacketStream io_;
  Engine& engine_;
  TraceLog* trace_;
  const Config& cfg_;
  SessionState state_;
  std::vector<OutColumn> columns_;  // of the result set being streamed
  std::optional<HeldDone> held_done_;
};

}  // namespace

void ServeConnection(int fd, Engine& engine, TraceLog* trace) {
  Connection c(fd, engine, trace);
  c.Run();
  shutdown(fd, SHUT_RDWR);
}

}  // namespace ardenkeep::standin
