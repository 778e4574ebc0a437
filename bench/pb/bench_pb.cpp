// Codec throughput on a representative game message, each figure beside libprotobuf on the same bytes.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

#include "big.pb.h"
#include "modules/pb/pb.h"

namespace {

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

Fixture& fixture() {
  static Fixture f;
  return f;
}

void account(benchmark::State& state, size_t bytes) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.SetItemsProcessed(state.iterations());
}

int countValue(void* ud, int, const char*, const pbvalue*, int, const char*) {
  ++*static_cast<int*>(ud);
  return 0;
}

// Decoding ---------------------------------------------------------------------------------

void BM_Decode_Libprotobuf(benchmark::State& state) {
  Fixture& f = fixture();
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

}  // namespace

BENCHMARK(BM_Decode_Libprotobuf);
BENCHMARK(BM_Decode_PbReadMessage);
BENCHMARK(BM_Decode_PbCallback);

BENCHMARK_MAIN();
