// The opt-in detectors of Chinese personal data: labelled fields (names,
// addresses, employers, document numbers after a label) and the number forms
// without a checksum (landlines, service numbers, passports, permits,
// plates). Each table row gives a text, what is found in it and the copy.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/config.h"
#include "engine/cn_fields.h"
#include "engine/rule_engine.h"

namespace veilwright {
namespace {

// The given switches alone, the six default detectors off, so a row shows
// exactly what the new detectors find.
Json only(std::initializer_list<const char*> flags) {
  Json cfg = _default_config();
  // Every value under "rules" is set to false, then the listed keys are set true, created if the
  // defaults lack them.
  for (auto it = cfg["rules"].begin(); it != cfg["rules"].end(); ++it) *it = false;
  for (const char* f : flags) cfg["rules"][f] = true;
  return cfg;
}

struct Row {
  const char* name;
  std::string text;
  std::vector<std::string> found;  // "RULE_ID item"
  std::string copy;                // the redacted text; "" means unchanged
};

// The copy is made from the same detections that were compared, so a row checks both the spans and
// how each span is rewritten.
void run_rows(const Json& cfg, const std::vector<Row>& rows) {
  RuleEngine engine(cfg);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<Detection> dets = engine.detect(row.text);
    std::vector<std::string> got;
    for (const Detection& d : dets)
      got.push_back(d.finding.rule_id + " " +
                    row.text.substr(d.byte_start, d.byte_end - d.byte_start));
    EXPECT_EQ(got, row.found);
    EXPECT_EQ(engine.apply_redaction(row.text, dets).first, row.copy.empty() ? row.text : row.copy);
  }
}

TEST(CnLabeledFields, ValuesAfterLabelsAreFoundWithinTheirBounds) {
  // Name masks keep the first character and put one asterisk for each of the rest, the middle dot
  // included; "艾力·买买提" has six characters and so gets five asterisks.
  run_rows(
      only({"enable_cn_labeled_fields"}),
      {
          {"name after a full-width colon", "姓名：张三", {"CN_PERSON_NAME 张三"}, "姓名：张*"},
          {"blanks inside the label, half-width colon",
           "姓  名: 欧阳娜娜\n",
           {"CN_PERSON_NAME 欧阳娜娜"},
           "姓  名: 欧***\n"},
          {"a longer label ending with a known one",
           "紧急联系人：李四 电话：13800138000",
           {"CN_PERSON_NAME 李四"},
           "紧急联系人：李* 电话：13800138000"},
          {"the next field ends the value",
           "姓名：王小明性别：男",
           {"CN_PERSON_NAME 王小明"},
           "姓名：王**性别：男"},
          {"a transcribed name with a middle dot",
           "收件人：艾力·买买提",
           {"CN_PERSON_NAME 艾力·买买提"},
           "收件人：艾*****"},
          {"an instruction is longer than a name", "姓名：请填写您的真实姓名", {}, ""},
          {"a placeholder word", "联系人：暂无", {}, ""},
          {"Latin letters glued to the value", "姓名：张三abc", {}, ""},
          {"no label", "文件名：张三", {}, ""},
          {"address keeps province and city",
           "住址：浙江省杭州市西湖区文三路90号",
           {"CN_ADDRESS 浙江省杭州市西湖区文三路90号"},
           "住址：浙江省杭州市*********"},
          {"a municipality, the address ends at the comma",
           "家庭住址：北京市海淀区中关村大街1号，邮编100080",
           {"CN_ADDRESS 北京市海淀区中关村大街1号"},
           "家庭住址：北京市**********，邮编100080"},
          {"an address label before a value that is no place", "IP地址：10.0.0.1", {}, ""},
          {"an address beyond 60 characters is not cut",
           "户籍地址：" + std::string(20, 'x') + "省" + std::string(50, 'y') + "路1号",
           {},
           ""},
          {"employer",
           "工作单位：杭州某某科技有限公司",
           {"CN_ORGANIZATION 杭州某某科技有限公司"},
           "工作单位：[REDACTED:ORG]"},
          {"document number",
           "护照号码：E12345678",
           {"CN_LABELED_NUMBER E12345678"},
           "护照号码：[REDACTED:NUMBER]"},
          {"a phone label is left to the phone detector", "电话：13800138000", {}, ""},
      });
}

TEST(CnLabeledFields, ConfiguredLabelsExtendTheTableAndFaultsAreNamed) {
  Json cfg = only({"enable_cn_labeled_fields"});
  // Each key is a label and each value the kind of field that follows it; these add to the labels
  // already known.
  cfg["rules"]["labeled_fields"] = {{"客户", "person_name"}, {"项目地点", "address"}};
  run_rows(cfg, {{"a configured name label", "客户：赵六", {"CN_PERSON_NAME 赵六"}, "客户：赵*"},
                 {"a configured address label",
                  "项目地点：广东省深圳市南山区科技园",
                  {"CN_ADDRESS 广东省深圳市南山区科技园"},
                  "项目地点：广东省深圳市******"}});

  struct Fault {
    Json value;
    const char* says;
  };
  // Each faulty value must make the RuleEngine constructor throw ConfigError whose message holds
  // the given text: a list instead of a map, an unknown kind (the message names the label), or a
  // blank label.
  for (const Fault& f :
       {Fault{Json::array({"客户"}), "必须是映射"}, Fault{Json{{"客户", "nobody"}}, "客户"},
        Fault{Json{{" ", "address"}}, "不能为空"}}) {
    Json bad = only({"enable_cn_labeled_fields"});
    bad["rules"]["labeled_fields"] = f.value;
    try {
      RuleEngine engine(bad);
      ADD_FAILURE() << "accepted " << f.value.dump();
    } catch (const ConfigError& e) {
      EXPECT_NE(std::string(e.what()).find(f.says), std::string::npos) << e.what();
    }
  }
}

TEST(CnNumberForms, FormsFoundAndLookAlikesLeft) {
  // Landline masks keep the first three digits and write one asterisk per later digit, dropping
  // brackets, blanks and hyphens: "(0571)87654321" has twelve digits, so "057" plus nine
  // asterisks.
  run_rows(only({"enable_cn_numbers"}),
           {
               {"Beijing landline",
                "电话 010-62345678",
                {"CN_LANDLINE 010-62345678"},
                "电话 010********"},
               {"area code in brackets",
                "(0571)87654321",
                {"CN_LANDLINE (0571)87654321"},
                "057*********"},
               {"grouped 4-4-4", "0755 8888 6666", {"CN_LANDLINE 0755 8888 6666"}, "075*********"},
               {"full-width brackets",
                "（024）51187976",
                {"CN_LANDLINE （024）51187976"},
                "024********"},
               {"a mobile number is no landline", "13812345678", {}, ""},
               {"a local number cannot start with 1", "01012345678", {}, ""},
               {"service numbers",
                "客服 400-810-8888 或 4001-234-567",
                {"CN_SERVICE_NUMBER 400-810-8888", "CN_SERVICE_NUMBER 4001-234-567"},
                "客服 [REDACTED:SERVICE] 或 [REDACTED:SERVICE]"},
               {"passport after its keyword",
                "护照号码 E12345678",
                {"CN_PASSPORT E12345678"},
                "护照号码 [REDACTED:PASSPORT]"},
               {"new passport form",
                "Passport No. EA1234567",
                {"CN_PASSPORT EA1234567"},
                "Passport No. [REDACTED:PASSPORT]"},
               {"the same letters without a keyword", "订单编号E12345678", {}, ""},
               {"permits after their keywords",
                "往来港澳通行证：C12345678；回乡证 H1234567890",
                {"CN_TRAVEL_PERMIT C12345678", "CN_TRAVEL_PERMIT H1234567890"},
                "往来港澳通行证：[REDACTED:PERMIT]；回乡证 [REDACTED:PERMIT]"},
               {"plates, new-energy included",
                "京A12345、粤B·D12345、沪AD12345",
                {"CN_PLATE 京A12345", "CN_PLATE 粤B·D12345", "CN_PLATE 沪AD12345"},
                "[REDACTED:PLATE]、[REDACTED:PLATE]、[REDACTED:PLATE]"},
               {"capitals are no plate", "京ABCDE 苏E12345X 京I12345", {}, ""},
           });
}

TEST(CnNumberForms, PhoneAndIdLikeDoNotCutALandline) {
  Json cfg = _default_config();
  cfg["rules"]["enable_cn_numbers"] = true;
  // With the landline switch on, the landline replaces PHONE on its span; the plain defaults then
  // report the same text as a single PHONE detection.
  run_rows(cfg, {{"landline with the default detectors on",
                  "电话：010-62345678",
                  {"CN_LANDLINE 010-62345678"},
                  "电话：010********"}});
  // Without the switch the default detectors see the same text as before.
  RuleEngine plain(_default_config());
  std::vector<Detection> dets = plain.detect("电话：010-62345678");
  ASSERT_EQ(dets.size(), 1u);
  EXPECT_EQ(dets[0].finding.rule_id, "PHONE");
}

TEST(CnMasks, NamesAndAddresses) {
  struct Case {
    const char* in;
    const char* out;
  };
  // One asterisk for each character after the first: four characters give three asterisks.
  for (const Case& c : {Case{"张三", "张*"}, Case{"司马相如", "司***"}}) {
    EXPECT_EQ(mask_person_name(c.in), c.out);
  }
  // The region prefix kept can end at an autonomous region plus city, at a municipality or at an
  // autonomous prefecture alone; with no prefix, or with nothing after the prefix, every character
  // is masked.
  for (const Case& c :
       {Case{"广西壮族自治区南宁市青秀区民族大道1号", "广西壮族自治区南宁市*********"},
        Case{"上海市浦东新区世纪大道100号", "上海市************"},
        Case{"延边朝鲜族自治州延吉市光明街5号", "延边朝鲜族自治州********"},
        Case{"文三路90号", "******"}, Case{"浙江省杭州市", "******"}}) {
    EXPECT_EQ(mask_address(c.in), c.out) << c.in;
  }
}

TEST(CnSwitches, NewKeysAreAbsentFromTheDefaults) {
  const Json defaults = _default_config();
  for (const char* key : {"enable_cn_labeled_fields", "enable_cn_header_columns",
                          "enable_cn_numbers", "labeled_fields"})
    EXPECT_FALSE(defaults["rules"].contains(key)) << key;
  // Under the defaults only the landline is reported, as PHONE; the name, address and plate give
  // nothing.
  const std::string text = "姓名：张三 住址：浙江省杭州市西湖区文三路90号 010-62345678 京A12345";
  RuleEngine engine(defaults);
  std::vector<std::string> rules;
  for (const Detection& d : engine.detect(text)) rules.push_back(d.finding.rule_id);
  EXPECT_EQ(rules, std::vector<std::string>{"PHONE"});
}

}  // namespace
}  // namespace veilwright
