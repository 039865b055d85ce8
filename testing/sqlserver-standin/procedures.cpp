// EXEC of the configured stored procedures (the SH_ key procedures of the KeyPart stages):
// each answers as its configuration says, per database and, optionally, per first argument.

#include "binder.h"
#include "sql_lexer.h"
#include "statements.h"

namespace ardenkeep::standin {

void ExecProcedure(Engine& e, SessionState& s, const ExecStmt& st, Reply& out) {
  const ObjectName& name = st.proc;
  const auto missing = [&] {
    Throw(2812, "Could not find stored procedure '" + name.Display() + "'.");
  };
  Database* db =
      name.parts.size() == 3 ? e.FindDatabase(name.parts[0]) : e.FindDatabase(s.database);
  if (!db) missing();
  if (name.parts.size() >= 2) {
    const std::string schema = Upper(name.parts[name.parts.size() - 2]);
    if (!schema.empty() && schema != "DBO") missing();
  }
  const ProcedureConfig* proc = nullptr;
  for (const auto& p : db->procedures)
    if (SameName(p.name, name.Last())) proc = &p;
  if (!proc) missing();
  if (proc->params >= 0 && static_cast<int>(st.args.size()) > proc->params)
    Throw(8144, "Procedure or function " + proc->name + " has too many arguments specified.");
  if (proc->params >= 0 && static_cast<int>(st.args.size()) < proc->params)
    Throw(201, "Procedure or function '" + proc->name + "' expects parameter '@p" +
                   std::to_string(st.args.size() + 1) + "', which was not supplied.");
  Binder binder(e, s);
  std::vector<std::string> args;
  for (const auto& a : st.args) {
    BoundExpr b = binder.Constant(*a);
    args.push_back(b.is_literal ? b.literal : a->text);
  }
  const ProcedureAnswer* answer = &proc->answer;
  if (!args.empty()) {
    auto it = proc->by_argument.find(args[0]);
    if (it != proc->by_argument.end()) answer = &it->second;
  }
  int64_t rows = 0;
  switch (answer->kind) {
    case ProcedureAnswer::Kind::kRow:
    case ProcedureAnswer::Kind::kEmpty: {
      OutColumn c;
      c.name = "C001";
      c.type = SqlType::Of(Kind::kVarChar,
                           std::max<int>(50, static_cast<int>(Cp949Length(answer->value))));
      ReplyItem head;
      head.kind = ReplyItem::Kind::kColumns;
      head.columns = {c};
      out.push_back(head);
      if (answer->kind == ProcedureAnswer::Kind::kRow) {
        ReplyItem row;
        row.kind = ReplyItem::Kind::kRow;
        OutValue v;
        if (!answer->value_null) {
          v.type = OutValue::Type::kText;
          v.s = answer->value;
        }
        row.values.push_back(v);
        out.push_back(row);
        rows = 1;
      }
      ReplyItem done;
      done.kind = ReplyItem::Kind::kDoneInProc;
      done.status = s.nocount ? kDoneFinal : kDoneCount;
      done.curcmd = kCmdSelect;
      done.count = static_cast<uint64_t>(rows);
      out.push_back(done);
      break;
    }
    case ProcedureAnswer::Kind::kNone:
      break;
    case ProcedureAnswer::Kind::kError: {
      AddMessage(out, answer->error_number, answer->error_severity, 1, answer->error_message,
                 proc->name);
      ReplyItem done;
      done.kind = ReplyItem::Kind::kDoneInProc;
      done.status = kDoneError;
      out.push_back(done);
      break;
    }
  }
  s.rowcount = rows;
  ReplyItem status;
  status.kind = ReplyItem::Kind::kReturnStatus;
  status.number = answer->kind == ProcedureAnswer::Kind::kError ? -6 : 0;
  out.push_back(status);
  ReplyItem done;
  done.kind = ReplyItem::Kind::kDoneProc;
  done.status = answer->kind == ProcedureAnswer::Kind::kError ? kDoneError : kDoneFinal;
  done.curcmd = kCmdExecute;
  out.push_back(done);
}

}  // namespace ardenkeep::standin
