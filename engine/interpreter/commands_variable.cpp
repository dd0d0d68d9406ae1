// The variable operation command (code 121): up to two operands combined by a calculation
// operator, then combined into one target or a run of targets by an assignment operator; a
// string target takes text instead. A command the pre-compiler gave a fast form runs that form
// (fast_opcode_run.cpp).
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <string>

#include "engine/core/random_source.h"
#include "engine/interpreter/command_runner.h"
#include "engine/interpreter/fast_opcode.h"
#include "engine/interpreter/interpreter_state.h"
#include "engine/core/message_format.h"
#include "engine/interpreter/value_math.h"
#include "engine/interpreter/variable_store.h"
#include "engine/map/game_map_state.h"
#include "engine/core/error_box.h"

namespace {

constexpr int32_t kDatabaseTargetForm = 1100000000;
constexpr uint32_t kClampFlag = 0x1;
constexpr uint32_t kRealFlag = 0x2;
constexpr uint32_t kLiteral1 = 0x4;
constexpr uint32_t kLiteral2 = 0x8;
constexpr uint32_t kVariableIndirectTarget = 0x10;
constexpr uint32_t kIndirect1 = 0x20;
constexpr uint32_t kIndirect2 = 0x40;
constexpr uint32_t kRunFlag = 0x10000;
// A run never covers more targets than the normal and spare variables together (a million):
// a run length of up to two thousand million, read from damaged data, would keep the frame
// busy for minutes.
constexpr int64_t kMaxRunTargets = 1000000;

constexpr int kAssignAngle = 9;

int32_t ReadOperand(Game_CommandRunner& r, int32_t id) {
  if (IsIntCallId(id)) return r.GetIntForRunner(id);
  return ReadLeadingNumber(r.GetStringForRunner(id));
}

// The text of a call ID as a right-hand side; "<<ERROR>>" (a refused read) adds nothing.
std::string OperandText(Game_CommandRunner& r, int32_t id) {
  std::string text = r.GetStringForRunner(id);
  return text == "<<ERROR>>" ? std::string() : text;
}

int32_t CalculateInteger(int op, int32_t a, int32_t b) {
  switch (op) {
    case 0: return ClampWide(static_cast<int64_t>(a) + b);
    case 1: return ClampWide(static_cast<int64_t>(a) - b);
    case 2: return ClampWide(static_cast<int64_t>(a) * b);
    case 3: return DivideValues(a, b == 0 ? 1 : b);
    case 4: return RemainderValues(a, b == 0 ? 1 : b);
    case 5: return a & b;
    case 6: return RandomBetween(a, b);
    default: return 0;  // the data defines no result
  }
}

double CalculateReal(int op, int32_t a, int32_t b) {
  switch (op) {
    case 0: return static_cast<double>(b) + a;
    case 1: return static_cast<double>(a) - b;
    case 2: {
      const int32_t product = ClampWide(static_cast<int64_t>(a) * b);
      if (product == kWideLimit || product == -kWideLimit) return product;
      return static_cast<double>(a) * b;
    }
    case 3: return static_cast<double>(a) / (b == 0 ? 1 : b);
    case 4: return RemainderValues(a, b == 0 ? 1 : b);
    case 5: return a & b;
    default: return 0.0;
  }
}

// The assignment of an integer result; false for the codes that store nothing.
bool AssignInteger(int op, int32_t left, int32_t result, int32_t a, int32_t b, int32_t* out) {
  switch (op) {
    case 0: *out = result; return true;
    case 1: *out = ClampWide(static_cast<int64_t>(left) + result); return true;
    case 2: *out = ClampWide(static_cast<int64_t>(left) - result); return true;
    case 3: *out = ClampWide(static_cast<int64_t>(left) * result); return true;
    case 4: *out = DivideValues(left, result == 0 ? 1 : result); return true;
    case 5: *out = RemainderValues(left, result == 0 ? 1 : result); return true;
    case 6: *out = left > result ? left : result; return true;
    case 7: *out = left < result ? left : result; return true;
    case 8: *out = AbsoluteValue(result); return true;
    case 9: *out = AngleOf(a, b); return true;
    case 10: *out = SineThousandths(result); return true;
    case 11: *out = CosineThousandths(result); return true;
    default: return false;
  }
}

bool AssignReal(int op, int32_t left, double d, int32_t a, int32_t b, int32_t* out) {
  switch (op) {
    case 0: *out = TruncateReal(d); return true;
    case 1: *out = TruncateReal(left + d); return true;
    case 2: *out = TruncateReal(left - d); return true;
    case 3: {
      const int32_t product = ClampWide(SaturatingMultiply(TruncateWide(d), left));
      *out = (product == kWideLimit || product == -kWideLimit) ? product : TruncateReal(left * d);
      return true;
    }
    case 4: *out = TruncateReal(left / (d == 0.0 ? 1.0 : d)); return true;
    case 5: {
      const int64_t divisor = TruncateWide(d);
      const int64_t rest = static_cast<int64_t>(left) % (divisor == 0 ? 1 : divisor);
      *out = ClampWide(rest);
      return true;
    }
    case 6: *out = d > left ? TruncateReal(d) : left; return true;
    case 7: *out = d < left ? TruncateReal(d) : left; return true;
    case 8: *out = ClampWide(std::llabs(TruncateWide(d))); return true;
    case 9: *out = AngleOf(a, b); return true;
    case 10: *out = SineThousandthsReal(d); return true;
    case 11: *out = CosineThousandthsReal(d); return true;
    default: return false;
  }
}

}  // namespace

bool Game_CommandRunner::RunVariableOperationCommand() {
  if (RunCompiledVariableOperation(Command())) return true;

  const int32_t first = Arg(1);
  const uint32_t option = static_cast<uint32_t>(Arg(4));
  const int assign = static_cast<int>((option >> 8) & 0xF);
  const int calc = static_cast<int>((option >> 12) & 0xF);
  int64_t last = 0;
  if ((option & kRunFlag) != 0 && Arg(5) >= 0) last = std::min<int64_t>(Arg(5), kMaxRunTargets - 1);

  // Only the command's own errors below end a run; what the variable store reports for one
  // target leaves the others to go on.
  for (int64_t i = 0; i <= last; ++i) {
    int64_t wideBase = static_cast<int64_t>(first) + i;
    if (first == kDatabaseTargetForm) {
      wideBase = static_cast<int64_t>(kDatabaseTargetForm) + static_cast<int64_t>(GetIntForRunner(Arg(5))) * 1000000 +
                 static_cast<int64_t>(GetIntForRunner(Arg(6))) * 100 + GetIntForRunner(Arg(7));
      // A packed cell that leaves the call-ID range names nothing: it is not written.
      if (wideBase < kDatabaseTargetForm || wideBase > INT32_MAX) continue;
    }
    // The run ends where call IDs end: past the largest one no target is named.
    if (wideBase > INT32_MAX) break;
    const int32_t base = static_cast<int32_t>(wideBase);
    const int32_t target = (option & kVariableIndirectTarget) != 0 ? GetIntForRunner(base) : base;

    if (!IsIntCallId(target)) {
      if (last != 0) continue;
      std::string text = assign == 1 ? GetStringForRunner(target) : std::string();
      int32_t id1 = Arg(2);
      int32_t id2 = Arg(3);
      if ((option & kIndirect1) != 0) id1 = GetIntForRunner(id1);
      if ((option & kIndirect2) != 0) id2 = GetIntForRunner(id2);
      std::string right;
      if (id1 != 0) {
        if ((option & kLiteral1) != 0 || IsIntCallId(id1)) {
          ErrorBox(true, LocalizeUtf8("エラー：[変数操作] 格納先の内容が文字列なのに数値を格納しようとしました"),
                   LocalizeUtf8("格納したい場合は、「右辺の左」にだけ、数値を格納して下さい"),
                   GetErrorLocationText());
          return true;
        }
        right = OperandText(*this, id1);
      }
      if (calc == 0 && id2 != 0) right += OperandText(*this, id2);
      text += Expand(right);
      SetStringForRunner(target, text);
      continue;
    }

    const int32_t leftOfBase = GetIntForRunner(base);
    int32_t a = (option & kLiteral1) != 0 ? Arg(2) : ReadOperand(*this, Arg(2));
    int32_t b = (option & kLiteral2) != 0 ? Arg(3) : ReadOperand(*this, Arg(3));
    if ((option & kIndirect1) != 0) {
      if (a < 1000000) {
        ErrorBox(true, LocalizeFormat("変数操作エラー：右辺１に999999以下の場所を読み込もうとしました > %d", a),
                 GetErrorLocationText(), "");
        return true;
      }
      a = ReadOperand(*this, a);
    }
    if ((option & kIndirect2) != 0) {
      if (b < 1000000) {
        ErrorBox(true, LocalizeFormat("変数操作エラー：右辺２に999999以下の場所を読み込もうとしました > %d", b),
                 GetErrorLocationText(), "");
        return true;
      }
      b = ReadOperand(*this, b);
    }
    int32_t store = target;
    int32_t left = leftOfBase;
    if ((option & kVariableIndirectTarget) != 0) {
      store = leftOfBase;
      if (store < 1000000) {
        ErrorBox(true, LocalizeFormat("変数操作エラーD：999999以下の場所に格納しようとしました > %d", store),
                 GetErrorLocationText(), "");
        return true;
      }
      left = GetIntForRunner(store);
    }
    g_MapState.refreshRequest = 1;

    int32_t result = 0;
    bool stores = false;
    if ((option & kRealFlag) == 0) {
      stores = AssignInteger(assign, left, CalculateInteger(calc, a, b), a, b, &result);
    } else {
      stores = AssignReal(assign, left, CalculateReal(calc, a, b), a, b, &result);
    }
    if (!stores) continue;
    if (assign != kAssignAngle && (option & kClampFlag) != 0) result = ClampSmall(result);
    SetIntForRunner(store, result);
  }
  return true;
}
