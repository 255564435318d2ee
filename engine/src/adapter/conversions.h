// The named value conversions of packed data-point values, in both
// directions. A data point whose strategy names a conversion algorithm (the
// strategy's "value_convert") and a configuration (its "config_item") is read
// through convert_forward and written through convert_inverse.
//
// Promises:
// - Twenty-two algorithm names are known to the forward conversion, in five
//   families: pass-through ("default", "enum"), scaling ("hb_range_v1",
//   "hb_range_v2"), lighting texts in hexadecimal ("hb_jsq_lightv1",
//   "hb_djv1_color", "dj_v1_hsv_alg", "voice_atm_color", "dj_v1_scene_alg",
//   "dj_v2_color_alg", "dj_v2_contr_alg", "dj_v2_music_alg",
//   "dj_v2_scene_alg"), Base64 byte records ("cz_timer1_alg",
//   "cz_timer2_alg", "ms_dp_syn_alg", "db_v1_params", "db_v1_daily",
//   "db_v1_month", "db_v1_frozen", "db_v1_alarm") and a digit record
//   ("sd_clean_record"). Names match exactly (case-sensitive); any other name
//   gives the raw value back unchanged.
// - "default" and "enum" take any raw value; for every other algorithm a
//   null raw value gives "" ("hb_range_v1", "hb_range_v2", "hb_jsq_lightv1")
//   or null.
// - Most record and colour algorithms answer a spaced JSON text: a JSON
//   string holding the text of a value written with ", " and ": " between
//   tokens, such as {"h": 120, "s": 1000, "v": 1000}; its whole floats are
//   written as integers except under the algorithm's kept names.
// - Eleven names have an inverse: "default", "enum", "hb_jsq_lightv1",
//   "cz_timer1_alg", "cz_timer2_alg", "dj_v1_hsv_alg", "voice_atm_color",
//   "dj_v2_color_alg", "dj_v2_contr_alg", "dj_v2_music_alg",
//   "dj_v2_scene_alg". The inverse accepts the spaced texts of the forward
//   conversion as well as plain JSON values, and gives back what the forward
//   conversion reads. Every other name fails with
//   "unsupported: this dp's value conversion has no inverse".
// - A failure is one message and no value: "invalid hex", "invalid base64",
//   "invalid range", "invalid timer", "invalid scene",
//   "short electricity payload", "invalid clean time", "invalid area"
//   forwards; "invalid time" and the unsupported message backwards.
// - Configuration members that are missing or of another type never fail:
//   they fall back to the configured default or to null.
#pragma once

#include <string_view>

#include "base/result.h"
#include "json/value.h"

namespace orvo::adapter {

// The value the engine works with, read from the raw value a data point
// reported. `pack` is the rule pack; only "db_v1_alarm" looks at it (its
// "meter_alarms").
Result<json::Value> convert_forward(std::string_view algorithm, const json::Value& raw,
                                    const json::Value& config, const json::Value& pack);

// The raw value a data point expects for `value`.
Result<json::Value> convert_inverse(std::string_view algorithm, const json::Value& value,
                                    const json::Value& config);

}  // namespace orvo::adapter
