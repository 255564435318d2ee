// The name → algorithm tables of both directions and the dispatch through
// them. Each table is sorted by name once, at compile time (checked below),
// so a call costs one binary search.
#include "adapter/conversions.h"

#include <algorithm>
#include <array>

#include "adapter/conversions_internal.h"

namespace orvo::adapter {

namespace conversion {

namespace {

// The last column settles a null raw value before the reader is called, so only the "default" and
// "enum" functions ever see one through convert_forward. A new row goes in at its byte-order place
// and the array size grows with it: a size left too large fills the tail with empty names, which
// fail the order check below.
constexpr std::array<ForwardAlgorithm, 22> forward_table = {{
    {"cz_timer1_alg", read_timer1, OnNull::null},
    {"cz_timer2_alg", read_timer2, OnNull::null},
    {"db_v1_alarm", read_alarm, OnNull::null},
    {"db_v1_daily", read_daily, OnNull::null},
    {"db_v1_frozen", read_frozen, OnNull::null},
    {"db_v1_month", read_month, OnNull::null},
    {"db_v1_params", read_params, OnNull::null},
    {"default", read_default, OnNull::convert},
    {"dj_v1_hsv_alg", read_v1_hsv, OnNull::null},
    {"dj_v1_scene_alg", read_v1_scene, OnNull::null},
    {"dj_v2_color_alg", read_v2_color, OnNull::null},
    {"dj_v2_contr_alg", read_v2_control, OnNull::null},
    {"dj_v2_music_alg", read_v2_control, OnNull::null},
    {"dj_v2_scene_alg", read_v2_scene, OnNull::null},
    {"enum", read_enum, OnNull::convert},
    {"hb_djv1_color", read_djv1_color, OnNull::null},
    {"hb_jsq_lightv1", read_jsq_light, OnNull::empty_text},
    {"hb_range_v1", read_range_v1, OnNull::empty_text},
    {"hb_range_v2", read_range_v2, OnNull::empty_text},
    {"ms_dp_syn_alg", read_dp_syn, OnNull::null},
    {"sd_clean_record", read_clean_record, OnNull::null},
    {"voice_atm_color", read_voice_atm_color, OnNull::null},
}};

// There is no null column here, since a null value goes straight to the writer. "dj_v1_hsv_alg"
// and "voice_atm_color" share one writer although their readers differ.
constexpr std::array<InverseAlgorithm, 11> inverse_table = {{
    {"cz_timer1_alg", write_timer1},
    {"cz_timer2_alg", write_timer2},
    {"default", write_default},
    {"dj_v1_hsv_alg", write_hsv},
    {"dj_v2_color_alg", write_v2_color},
    {"dj_v2_contr_alg", write_v2_control},
    {"dj_v2_music_alg", write_v2_control},
    {"dj_v2_scene_alg", write_v2_scene},
    {"enum", write_enum},
    {"hb_jsq_lightv1", write_jsq_light},
    {"voice_atm_color", write_hsv},
}};

template <class Table>
constexpr bool strictly_sorted(const Table& table) {
  // Comparing neighbours is enough because the order is transitive, and the strict "<" also
  // rejects a repeated name.
  for (std::size_t i = 1; i < table.size(); ++i)
    if (!(table[i - 1].name < table[i].name)) return false;
  return true;
}
static_assert(strictly_sorted(forward_table), "the forward table is sorted by name, without repeats");
static_assert(strictly_sorted(inverse_table), "the inverse table is sorted by name, without repeats");

template <class Table>
auto find_in(const Table& table, std::string_view name) noexcept -> const typename Table::value_type* {
  auto it = std::lower_bound(table.begin(), table.end(), name,
                             [](const auto& entry, std::string_view key) { return entry.name < key; });
  // The search stops at the first name not less than the key, which need not be equal: "dj_v2"
  // lands on "dj_v2_color_alg", and a key after "voice_atm_color" lands on the end, which must not
  // be dereferenced.
  if (it == table.end() || it->name != name) return nullptr;
  // The pointer refers to a table with static lifetime, so callers may keep it.
  return &*it;
}

}  // namespace

std::span<const ForwardAlgorithm> forward_algorithms() noexcept { return forward_table; }
std::span<const InverseAlgorithm> inverse_algorithms() noexcept { return inverse_table; }

const ForwardAlgorithm* find_forward(std::string_view name) noexcept { return find_in(forward_table, name); }
const InverseAlgorithm* find_inverse(std::string_view name) noexcept { return find_in(inverse_table, name); }

}  // namespace conversion

Result<json::Value> convert_forward(std::string_view algorithm, const json::Value& raw,
                                    const json::Value& config, const json::Value& pack) {
  const conversion::ForwardAlgorithm* found = conversion::find_forward(algorithm);
  // Tested before the null rule, so an unknown name gives back even a null unchanged.
  if (found == nullptr) return raw;
  if (raw.is_null()) {
    // The convert case leaves only the switch and goes on to the call below; the other two answer
    // here.
    switch (found->on_null) {
      case conversion::OnNull::convert:
        break;
      case conversion::OnNull::empty_text:
        return json::Value("");
      case conversion::OnNull::null:
        return json::Value();
    }
  }
  return found->convert(raw, config, pack);
}

Result<json::Value> convert_inverse(std::string_view algorithm, const json::Value& value,
                                    const json::Value& config) {
  const conversion::InverseAlgorithm* found = conversion::find_inverse(algorithm);
  // Reading passes unknown names through, but writing refuses them: "db_v1_daily" has a reader and
  // no writer, so handing its value back would pass off the converted form as raw.
  if (found == nullptr) return fail(ErrorKind::unsupported, "unsupported: this dp's value conversion has no inverse");
  return found->convert(value, config);
}

}  // namespace orvo::adapter
