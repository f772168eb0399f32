// The searches of the table cursor: by key through the memo's leading run, and
// by value through the rest.
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "detail/freeform.hpp"

#include "textio/diag.hpp"
#include "textio/plain.hpp"
#include "textio/table_cursor.hpp"

namespace textio {

using hicap::detail::kMaxTargets;
using plain::kNoKey;
using plain::small_key;

namespace {

// True when one of the sixteen keys at p may equal key (always, without SSE2:
// the callers then look at every key).
bool in_block(const uint32_t* p, uint32_t key) {
#if defined(__SSE2__)
  const __m128i k = _mm_set1_epi32(static_cast<int>(key));
  const __m128i* v = reinterpret_cast<const __m128i*>(p);
  const __m128i a = _mm_or_si128(_mm_cmpeq_epi32(_mm_loadu_si128(v), k), _mm_cmpeq_epi32(_mm_loadu_si128(v + 1), k));
  const __m128i b = _mm_or_si128(_mm_cmpeq_epi32(_mm_loadu_si128(v + 2), k), _mm_cmpeq_epi32(_mm_loadu_si128(v + 3), k));
  return _mm_movemask_epi8(_mm_or_si128(a, b)) != 0;
#else
  (void)p;
  (void)key;
  return true;
#endif
}

// The first (last) of keys[0..n) equal to key, or -1; sixteen at a time.
long first_key(const uint32_t* keys, size_t n, uint32_t key) {
  size_t i = 0;
  while (i + 16 <= n && !in_block(keys + i, key)) i += 16;
  for (; i < n; ++i) {
    if (keys[i] == key) return static_cast<long>(i);
  }
  return -1;
}

long last_key(const uint32_t* keys, size_t n, uint32_t key) {
  size_t i = n;
  while (i >= 16 && !in_block(keys + i - 16, key)) i -= 16;
  while (i > 0) {
    if (keys[--i] == key) return static_cast<long>(i);
  }
  return -1;
}

}  // namespace

bool TableCursor::keyed_prefix(int n, long count) const {
  if (n > kMaxTargets) n = kMaxTargets;
  return chain_n_ == n && chain_base_ == 0 && count >= 0 && keyed_run_ >= static_cast<size_t>(count);
}

bool TableCursor::last_values(double* targets, int n, const double* key, long count) {
  *in_use_ = kUnit;
  if (n > kMaxTargets) n = kMaxTargets;
  uint32_t packed = kNoKey;
  if (!keyed_prefix(n, count) || !small_key(key[0], key[1], packed)) return false;
  const long j = last_key(chain_.keys(), static_cast<size_t>(count), packed);
  if (j < 0) return false;
  apply(static_cast<size_t>(j), targets, n);
  return true;
}

bool TableCursor::find_values(double* targets, int n, const double* key, int k) {
  *in_use_ = kUnit;
  if (n > kMaxTargets) n = kMaxTargets;
  if (k > n) k = n;
  load();
  const unsigned full = (1u << n) - 1;
  // A search from the start by two whole numbers looks through the keys of the
  // leading run of statements that set every target: the first match there is
  // what the replay below would stop at, and with none the replay resumes after
  // the run holding the values of its last statement, as it would.
  uint32_t packed = kNoKey;
  const bool keyed = k == 2 && small_key(key[0], key[1], packed);
  if (keyed && chain_n_ == n && cursor_ == 0 && chain_base_ == 0 && full_run_ > 0) {
    const long j = first_key(chain_.keys(), full_run_, packed);
    if (j >= 0) {
      apply(static_cast<size_t>(j), targets, n);
      cursor_ = static_cast<size_t>(j) + 1;
      return true;
    }
    apply(full_run_ - 1, targets, n);
    cursor_ = full_run_;
  }
  // While replaying the memo, a statement that sets every target decides all of
  // them: its values are compared in place and copied out only when the search
  // stops. Any other statement is applied at once, on top of what came before.
  constexpr size_t kNone = ~size_t{0};
  size_t pending = kNone;
  long ahead = 16;
  auto settle = [&] {
    if (pending != kNone) apply(pending, targets, n);
    pending = kNone;
  };
  while (!past_end()) {
    if (chain_n_ == n && cursor_ < chain_.size()) {
      const size_t at = cursor_;
      const CachedStatement& st = chain_[at];
      if (st.err != 0) {
        settle();
        fail(st.err, kUnit);
      }
      ++cursor_;
      if (st.mask == full) {
        // Two whole numbers are compared by the statement's key; the values of a
        // statement without one are no such numbers.
        int i = 0;
        if (keyed) {
          i = chain_.key(at) == packed ? k : 0;
        } else {
          double v[kMaxTargets];
          values_of(at, v);
          while (i < k && v[i] == key[i]) ++i;
        }
        pending = at;
        if (i == k) {
          settle();
          return true;
        }
        continue;
      }
      settle();
      apply(at, targets, n);
    } else {
      // Past the memo: statements of the plain shape join it without their
      // values, a few more each time, and are replayed as above.
      if (chain_n_ == n) {
        const size_t at = cursor_;
        const long added = skim_run(n, ahead);
        cursor_ = at;
        if (added > 0) {
          if (ahead < 4096) ahead *= 2;
          continue;
        }
      }
      settle();
      double v[kMaxTargets];
      const size_t at = next_statement(n, v);
      apply_values(chain_[at].mask, v, targets, n);
    }
    int i = 0;
    while (i < k && targets[i] == key[i]) ++i;
    if (i == k) return true;
  }
  settle();
  return false;
}

}  // namespace textio
