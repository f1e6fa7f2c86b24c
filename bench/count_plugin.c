// File: a TCG plugin for qemu user mode that counts the guest instructions
// executed between calls of two marker functions of the guest program, for
// the instruction-count benchmark (bench/sort_count.cc, run by
// tools/bench_arm.sh).
//
// Every translation block adds its instruction count to one 64-bit counter
// inline, which costs a host instruction or two per block. The blocks that
// begin the marker functions (found by their symbols in the main program)
// also call back: the begin marker notes the counter, the end marker writes
// "count <instructions since the begin marker>" to qemu's log (-d plugin -D
// FILE), where the guest reads it back.
//
// Arguments (-plugin count_plugin.so,ARG=VALUE,...):
//   begin=SYMBOL, end=SYMBOL   the markers (default VekCountBegin, VekCountEnd)
//   profile=on                 also count the executions of every block
//                              between the markers, and at exit write
//                              "insn <address> <executions>" for every
//                              instruction that ran there.
//
// Debian's qemu ships no plugin header, so the few items of the stable plugin
// interface (API version 1, as in qemu 7.2) are declared here.

#include <inttypes.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define QEMU_PLUGIN_EXPORT __attribute__((visibility("default")))

typedef uint64_t qemu_plugin_id_t;

typedef struct {
  const char* target_name;
  struct {
    int min;
    int cur;
  } version;
  bool system_emulation;
  union {
    struct {
      int smp_vcpus;
      int max_vcpus;
    } system;
  };
} qemu_info_t;

struct qemu_plugin_tb;
struct qemu_plugin_insn;

enum qemu_plugin_cb_flags { QEMU_PLUGIN_CB_NO_REGS };
enum qemu_plugin_op { QEMU_PLUGIN_INLINE_ADD_U64 };

typedef void (*qemu_plugin_udata_cb_t)(qemu_plugin_id_t id, void* userdata);
typedef void (*qemu_plugin_vcpu_udata_cb_t)(unsigned int vcpu_index,
                                            void* userdata);
typedef void (*qemu_plugin_vcpu_tb_trans_cb_t)(qemu_plugin_id_t id,
                                               struct qemu_plugin_tb* tb);

void qemu_plugin_register_vcpu_tb_trans_cb(qemu_plugin_id_t id,
                                           qemu_plugin_vcpu_tb_trans_cb_t cb);
void qemu_plugin_register_vcpu_tb_exec_cb(struct qemu_plugin_tb* tb,
                                          qemu_plugin_vcpu_udata_cb_t cb,
                                          enum qemu_plugin_cb_flags flags,
                                          void* userdata);
void qemu_plugin_register_vcpu_tb_exec_inline(struct qemu_plugin_tb* tb,
                                              enum qemu_plugin_op op, void* ptr,
                                              uint64_t imm);
size_t qemu_plugin_tb_n_insns(const struct qemu_plugin_tb* tb);
struct qemu_plugin_insn* qemu_plugin_tb_get_insn(
    const struct qemu_plugin_tb* tb, size_t idx);
uint64_t qemu_plugin_insn_vaddr(const struct qemu_plugin_insn* insn);
const char* qemu_plugin_insn_symbol(const struct qemu_plugin_insn* insn);
void qemu_plugin_register_atexit_cb(qemu_plugin_id_t id,
                                    qemu_plugin_udata_cb_t cb, void* userdata);
void qemu_plugin_outs(const char* string);

QEMU_PLUGIN_EXPORT int qemu_plugin_version = 1;

// The guest program is single-threaded while it measures, so plain
// (non-atomic) counters are exact.
static uint64_t executed;  // instructions of all blocks run so far
static uint64_t region_start;
static bool in_region;
static const char* begin_symbol = "VekCountBegin";
static const char* end_symbol = "VekCountEnd";

// One translated block in profile mode: its executions so far, the count at
// the last begin marker, and the executions it had between the markers.
typedef struct Block {
  uint64_t executions;
  uint64_t executions_at_start;
  uint64_t executions_in_regions;
  size_t num_insns;
  uint64_t* insn_addresses;
  struct Block* next;
} Block;
static bool profile;
static Block* blocks;

static void OnBegin(unsigned int vcpu_index, void* userdata) {
  (void)vcpu_index;
  (void)userdata;
  region_start = executed;
  in_region = true;
  for (Block* b = blocks; b != NULL; b = b->next) {
    b->executions_at_start = b->executions;
  }
}

static void OnEnd(unsigned int vcpu_index, void* userdata) {
  (void)vcpu_index;
  (void)userdata;
  if (!in_region) {
    qemu_plugin_outs("error: end marker without begin marker\n");
    return;
  }
  in_region = false;
  // A block translated inside the region started from zero.
  for (Block* b = blocks; b != NULL; b = b->next) {
    b->executions_in_regions += b->executions - b->executions_at_start;
    b->executions_at_start = b->executions;
  }
  char line[64];
  snprintf(line, sizeof(line), "count %" PRIu64 "\n", executed - region_start);
  qemu_plugin_outs(line);
}

static void OnTranslate(qemu_plugin_id_t id, struct qemu_plugin_tb* tb) {
  (void)id;
  const size_t n = qemu_plugin_tb_n_insns(tb);
  qemu_plugin_register_vcpu_tb_exec_inline(tb, QEMU_PLUGIN_INLINE_ADD_U64,
                                           &executed, n);
  const char* symbol = qemu_plugin_insn_symbol(qemu_plugin_tb_get_insn(tb, 0));
  if (symbol != NULL && strcmp(symbol, begin_symbol) == 0) {
    qemu_plugin_register_vcpu_tb_exec_cb(tb, OnBegin, QEMU_PLUGIN_CB_NO_REGS,
                                         NULL);
  } else if (symbol != NULL && strcmp(symbol, end_symbol) == 0) {
    qemu_plugin_register_vcpu_tb_exec_cb(tb, OnEnd, QEMU_PLUGIN_CB_NO_REGS,
                                         NULL);
  }
  if (!profile) return;
  Block* b = calloc(1, sizeof(Block));
  if (b == NULL) abort();
  b->insn_addresses = malloc(n * sizeof(uint64_t));
  if (b->insn_addresses == NULL) abort();
  b->num_insns = n;
  for (size_t i = 0; i < n; ++i) {
    b->insn_addresses[i] =
        qemu_plugin_insn_vaddr(qemu_plugin_tb_get_insn(tb, i));
  }
  b->next = blocks;
  blocks = b;
  qemu_plugin_register_vcpu_tb_exec_inline(tb, QEMU_PLUGIN_INLINE_ADD_U64,
                                           &b->executions, 1);
}

typedef struct {
  uint64_t address;
  uint64_t executions;
} InsnCount;

static int ByAddress(const void* a, const void* b) {
  const uint64_t x = ((const InsnCount*)a)->address;
  const uint64_t y = ((const InsnCount*)b)->address;
  return x < y ? -1 : x > y;
}

// Writes the instructions that ran between the markers, each address once
// (a retranslated block, or one that starts inside another, adds to it).
static void OnExit(qemu_plugin_id_t id, void* userdata) {
  (void)id;
  (void)userdata;
  if (!profile) return;
  size_t total = 0;
  for (Block* b = blocks; b != NULL; b = b->next) {
    if (b->executions_in_regions != 0) total += b->num_insns;
  }
  InsnCount* insns = malloc((total + 1) * sizeof(InsnCount));
  if (insns == NULL) abort();
  size_t k = 0;
  for (Block* b = blocks; b != NULL; b = b->next) {
    if (b->executions_in_regions == 0) continue;
    for (size_t i = 0; i < b->num_insns; ++i) {
      insns[k].address = b->insn_addresses[i];
      insns[k].executions = b->executions_in_regions;
      ++k;
    }
  }
  qsort(insns, total, sizeof(InsnCount), ByAddress);
  char line[64];
  for (size_t i = 0; i < total;) {
    uint64_t sum = 0;
    size_t j = i;
    for (; j < total && insns[j].address == insns[i].address; ++j) {
      sum += insns[j].executions;
    }
    snprintf(line, sizeof(line), "insn 0x%" PRIx64 " %" PRIu64 "\n",
             insns[i].address, sum);
    qemu_plugin_outs(line);
    i = j;
  }
  free(insns);
}

QEMU_PLUGIN_EXPORT int qemu_plugin_install(qemu_plugin_id_t id,
                                           const qemu_info_t* info, int argc,
                                           char** argv) {
  if (info->system_emulation) {
    fprintf(stderr, "count_plugin: user mode only\n");
    return -1;
  }
  for (int i = 0; i < argc; ++i) {
    const char* arg = argv[i];
    if (strncmp(arg, "begin=", 6) == 0) {
      begin_symbol = arg + 6;
    } else if (strncmp(arg, "end=", 4) == 0) {
      end_symbol = arg + 4;
    } else if (strcmp(arg, "profile=on") == 0) {
      profile = true;
    } else if (strcmp(arg, "profile=off") != 0) {
      fprintf(stderr, "count_plugin: unknown argument %s\n", arg);
      return -1;
    }
  }
  qemu_plugin_register_vcpu_tb_trans_cb(id, OnTranslate);
  qemu_plugin_register_atexit_cb(id, OnExit, NULL);
  return 0;
}
