// Codec throughput on a representative game message, each figure beside libprotobuf on the same bytes.
#include <benchmark/benchmark.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "big.pb.h"
#include "modules/pb/pb.h"

namespace {

// Compares decoding and encoding of one message type by the pb module and by libprotobuf.
// makePlayer fills a message with scalars, strings, nested messages and lists; its serialised form
// is the input of the plain decoding cases, while bagOf makes larger inputs with long lists. For
// encoding, collectOps turns the same message into a list of write calls by reflection, and
// applyOps replays that list into a pb writer. The inputs and the pb environment are made before
// the timed loops, so these measure the codecs alone.
bench::Player makePlayer() {
  bench::Player p;
  p.set_uid(1234567890123LL);
  p.set_nickname("DragonSlayer");
  p.set_level(87);
  p.set_exp(987654321);
  p.set_vip(9);
  p.set_gold(123456789);
  p.set_diamond(54321);
  p.set_energy(120);
  p.set_max_energy(150);
  p.set_guild("Knights of the Round");
  p.set_guild_rank(3);
  p.set_online(true);
  p.set_rating(1873.25);
  p.set_head_id(1001);
  p.set_frame_id(2002);
  p.set_delta(-17);
  p.set_server_id(42);
  p.set_session(0x1122334455667788ULL);
  p.set_signature("Victory favours the prepared.");
  p.set_token(std::string(32, '\x5a'));
  p.mutable_pos()->set_x(10.5f);
  p.mutable_pos()->set_y(-3.25f);
  p.mutable_pos()->set_z(0.125f);
  for (int i = 0; i < 10; ++i) {
    bench::Item* it = p.add_bag();
    it->set_id(10000 + i);
    it->set_count(i * 3 + 1);
    it->set_name("item_" + std::to_string(i));
    it->set_expire(1700000000LL + i);
    for (int k = 0; k < 4; ++k) it->add_attrs(k * 100 + i);
  }
  for (int i = 0; i < 20; ++i) p.add_heroes(300 + i * 7);
  for (int i = 0; i < 5; ++i) p.add_titles("title_" + std::to_string(i));
  for (int i = 0; i < 10; ++i) p.add_friends(9000000000LL + i);
  p.set_f26(26); p.set_f27(27); p.set_f28(28); p.set_f29(29); p.set_f30(30);
  p.set_f31(31); p.set_f32(32); p.set_f33(33);
  p.set_f34("thirty-four"); p.set_f35("thirty-five"); p.set_f36("thirty-six");
  p.set_f37(true); p.set_f38(false); p.set_f39(39); p.set_f40(40);
  p.set_f41(41.5); p.set_f42(42.5f); p.set_f43(43); p.set_f44(44); p.set_f45(45); p.set_f46(46);
  p.set_f47(-47); p.set_f48(48);
  p.mutable_home()->set_x(1); p.mutable_home()->set_y(2); p.mutable_home()->set_z(3);
  p.set_f50(50);
  return p;
}

// Members are initialised in the order they are declared, env and then wire. The message
// definitions are read from the file PB_BENCH_SET names, and a refused set ends the program, since
// the pb cases look up "bench.Player" in this environment.
struct Fixture {
  Fixture() : env(pbenv_create()), wire(makePlayer().SerializeAsString()) {
    std::ifstream in(PB_BENCH_SET, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string set = ss.str();
    if (pbenv_register_set(env, pbslice{set.data(), static_cast<int32_t>(set.size())}) != 0) std::abort();
  }
  ~Fixture() { pbenv_destroy(env); }
  pbenv* env;
  std::string wire;
};

// Built at the first call and kept until the program exits. Callers fetch it before their loop, so
// loading the definitions is not timed, and slices into wire stay valid throughout.
Fixture& fixture() {
  static Fixture f;
  return f;
}

// An item here is one whole message, so a bag of 160,000 entries still counts as one. The encoding
// cases pass the length libprotobuf produced, which puts both encoders' rates on the same number
// of bytes.
void account(benchmark::State& state, size_t bytes) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.SetItemsProcessed(state.iterations());
}

// ud points at the caller's int, which is not reset between iterations, so the count runs on over
// the whole case.
int countValue(void* ud, int, const char*, const pbvalue*, int, const char*) {
  ++*static_cast<int*>(ud);
  return 0;
}

// Decoding ---------------------------------------------------------------------------------

void BM_Decode_Libprotobuf(benchmark::State& state) {
  Fixture& f = fixture();
  // One object takes every parse. ParseFromString clears it first but can keep its memory, so
  // later iterations may allocate less than the first.
  bench::Player p;
  for (auto _ : state) {
    p.ParseFromString(f.wire);
    benchmark::DoNotOptimize(p);
  }
  account(state, f.wire.size());
}

void BM_Decode_PbReadMessage(benchmark::State& state) {
  Fixture& f = fixture();
  pbslice s{f.wire.data(), static_cast<int32_t>(f.wire.size())};
  for (auto _ : state) {
    // Opening and closing are both inside the loop, so the figure includes making and freeing the
    // message, unlike the reused object in the libprotobuf case.
    pbrmessage* m = pbread_open(f.env, "bench.Player", s);
    benchmark::DoNotOptimize(m);
    pbread_close(m);
  }
  account(state, f.wire.size());
}

void BM_Decode_PbCallback(benchmark::State& state) {
  Fixture& f = fixture();
  pbslice s{f.wire.data(), static_cast<int32_t>(f.wire.size())};
  int n = 0;
  for (auto _ : state) {
    pbdecode_message(f.env, "bench.Player", s, countValue, &n);
    benchmark::DoNotOptimize(n);
  }
  account(state, f.wire.size());
}

// A bag of N items: decoding stays linear in N (the counting pass and the lists' room
// included), each figure beside libprotobuf on the same bytes.
const std::string& bagOf(int n) {
  static std::map<int, std::string> cache;
  // operator[] adds an empty string for a new n, and empty means not built yet. References to map
  // elements survive later insertions, so a returned reference stays good when another size is
  // added.
  std::string& wire = cache[n];
  if (wire.empty()) {
    bench::Player p;
    for (int i = 0; i < n; ++i) {
      bench::Item* it = p.add_bag();
      it->set_id(i);
      it->set_count(i % 7);
      it->set_name("item");
      it->add_attrs(i % 100);
    }
    wire = p.SerializeAsString();
  }
  return wire;
}

void BM_DecodeBag_Libprotobuf(benchmark::State& state) {
  const std::string& wire = bagOf(static_cast<int>(state.range(0)));
  bench::Player p;
  for (auto _ : state) {
    p.ParseFromString(wire);
    benchmark::DoNotOptimize(p);
  }
  account(state, wire.size());
}

void BM_DecodeBag_PbReadMessage(benchmark::State& state) {
  Fixture& f = fixture();
  const std::string& wire = bagOf(static_cast<int>(state.range(0)));
  pbslice s{wire.data(), static_cast<int32_t>(wire.size())};
  for (auto _ : state) {
    pbrmessage* m = pbread_open(f.env, "bench.Player", s);
    // Ends the run, because a refused message would otherwise pass for a very fast decode.
    if (!m) std::abort();
    benchmark::DoNotOptimize(m);
    pbread_close(m);
  }
  account(state, wire.size());
}

void BM_DecodeBag_PbCallback(benchmark::State& state) {
  Fixture& f = fixture();
  const std::string& wire = bagOf(static_cast<int>(state.range(0)));
  pbslice s{wire.data(), static_cast<int32_t>(wire.size())};
  int n = 0;
  for (auto _ : state) {
    // A negative result is treated as a failure and ends the run, as a null message does in the
    // case above.
    if (pbdecode_message(f.env, "bench.Player", s, countValue, &n) < 0) std::abort();
    benchmark::DoNotOptimize(n);
  }
  account(state, wire.size());
}

// Encoding ---------------------------------------------------------------------------------

// The write calls a script would make for the message, prepared once from its fields.
struct Op {
  // One write call, with kind telling which of the other members count: low and high for Int, real
  // for Real, text for Text, sub for Message. kind has no default, so it must be set before the Op
  // is stored.
  std::string name;
  enum { Int, Real, Text, Message } kind;
  uint32_t low = 0, high = 0;
  double real = 0;
  std::string text;
  std::vector<Op> sub;
};

// ListFields returns only the fields that are present, in order of their numbers. A repeated field
// gives one Op for each element under the same name, so the 20 heroes become 20 writes. New
// entries are appended to ops.
void collectOps(const google::protobuf::Message& msg, std::vector<Op>& ops) {
  using google::protobuf::FieldDescriptor;
  const auto* refl = msg.GetReflection();
  std::vector<const FieldDescriptor*> fields;
  refl->ListFields(msg, &fields);
  for (const FieldDescriptor* f : fields) {
    int n = f->is_repeated() ? refl->FieldSize(msg, f) : 1;
    for (int i = 0; i < n; ++i) {
      bool rep = f->is_repeated();
      Op op;
      op.name = f->name();
      int64_t v = 0;
      switch (f->cpp_type()) {
        case FieldDescriptor::CPPTYPE_INT32: v = rep ? refl->GetRepeatedInt32(msg, f, i) : refl->GetInt32(msg, f); op.kind = Op::Int; break;
        case FieldDescriptor::CPPTYPE_INT64: v = rep ? refl->GetRepeatedInt64(msg, f, i) : refl->GetInt64(msg, f); op.kind = Op::Int; break;
        case FieldDescriptor::CPPTYPE_UINT32: v = rep ? refl->GetRepeatedUInt32(msg, f, i) : refl->GetUInt32(msg, f); op.kind = Op::Int; break;
        // This case and the bool, double and float ones use the getters for single fields, so they
        // hold only while the message has no repeated field of these types.
        case FieldDescriptor::CPPTYPE_UINT64: v = static_cast<int64_t>(refl->GetUInt64(msg, f)); op.kind = Op::Int; break;
        case FieldDescriptor::CPPTYPE_BOOL: v = refl->GetBool(msg, f); op.kind = Op::Int; break;
        case FieldDescriptor::CPPTYPE_DOUBLE: op.real = refl->GetDouble(msg, f); op.kind = Op::Real; break;
        case FieldDescriptor::CPPTYPE_FLOAT: op.real = refl->GetFloat(msg, f); op.kind = Op::Real; break;
        case FieldDescriptor::CPPTYPE_STRING:
          op.text = rep ? refl->GetRepeatedString(msg, f, i) : refl->GetString(msg, f);
          op.kind = Op::Text;
          break;
        case FieldDescriptor::CPPTYPE_MESSAGE:
          // The nested message's own writes go into this Op's sub list, to any depth; each of the
          // 10 bag items becomes one Op with its fields inside.
          collectOps(rep ? refl->GetRepeatedMessage(msg, f, i) : refl->GetMessage(msg, f), op.sub);
          op.kind = Op::Message;
          break;
        // The continue belongs to the element loop, so a field of a kind not handled above, such
        // as an enum, produces no Op.
        default: continue;
      }
      // The writer takes integers as two 32-bit halves. 1234567890123 is 287 x 4294967296 +
      // 1912276171, so high is 287 and low 1912276171. A signed value was widened with its sign
      // first: -17 gives low 0xFFFFFFEF and high 0xFFFFFFFF.
      op.low = static_cast<uint32_t>(v);
      op.high = static_cast<uint32_t>(static_cast<uint64_t>(v) >> 32);
      ops.push_back(std::move(op));
    }
  }
}

// Replays the list in order. For a nested message pbwrite_message returns the writer that its sub
// list is then written to, so the calls nest as the message does.
void applyOps(pbwmessage* w, const std::vector<Op>& ops) {
  for (const Op& op : ops) {
    switch (op.kind) {
      case Op::Int: pbwrite_int(w, op.name.c_str(), op.low, op.high); break;
      case Op::Real: pbwrite_real(w, op.name.c_str(), op.real); break;
      case Op::Text: pbwrite_string(w, op.name.c_str(), op.text.c_str(), static_cast<int>(op.text.size())); break;
      case Op::Message: applyOps(pbwrite_message(w, op.name.c_str()), op.sub); break;
    }
  }
}

void BM_Encode_Libprotobuf(benchmark::State& state) {
  Fixture& f = fixture();
  bench::Player p = makePlayer();
  std::string out;
  for (auto _ : state) {
    // Clearing the string normally keeps its capacity, so the buffer need not be allocated afresh
    // each time.
    out.clear();
    p.SerializeToString(&out);
    benchmark::DoNotOptimize(out);
  }
  account(state, f.wire.size());
}

void BM_Encode_PbWriteMessage(benchmark::State& state) {
  Fixture& f = fixture();
  std::vector<Op> ops;
  // Done once before the loop, so the cost of reflection stays out of the pb figure.
  collectOps(makePlayer(), ops);
  for (auto _ : state) {
    pbwmessage* w = pbwrite_open(f.env, "bench.Player");
    applyOps(w, ops);
    pbslice s;
    // The output is taken and used before the writer is closed.
    pbwrite_output(w, &s);
    benchmark::DoNotOptimize(s);
    pbwrite_close(w);
  }
  account(state, f.wire.size());
}

}  // namespace

BENCHMARK(BM_Decode_Libprotobuf);
BENCHMARK(BM_Decode_PbReadMessage);
BENCHMARK(BM_Decode_PbCallback);
// The sizes are 8 times apart, so a decoder of linear cost takes about 8 times as long for the
// larger one.
BENCHMARK(BM_DecodeBag_Libprotobuf)->Arg(20000)->Arg(160000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeBag_PbReadMessage)->Arg(20000)->Arg(160000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeBag_PbCallback)->Arg(20000)->Arg(160000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Encode_Libprotobuf);
BENCHMARK(BM_Encode_PbWriteMessage);

BENCHMARK_MAIN();
