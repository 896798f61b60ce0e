/*
 * Generates synthetic Chinese documents together with a record of where each personal item sits in
 * them. A Builder wraps a shared Mersenne Twister and appends to one LabelledDocument: plain text
 * goes through text, and values go through item, which records the byte span the value takes up
 * before appending it. Five template functions drive a Builder, drawing names, addresses, numbers
 * and distractor lines from the fixed tables, and generate_corpus cycles through them by document
 * index, moving each finished document out of a fresh Builder. Every Builder draws from the same
 * generator in turn, so the seed and count fix the whole corpus, and each document depends on the
 * draws made for the ones before it.
 */
#include "labelled_corpus.h"

#include <random>
#include <string_view>

namespace veilwright::quality {

namespace {

// The last six entries are two-character surnames, so a name built from them plus one or two given
// characters runs to three or four characters.
const char* const kSurnames[] = {
    "王", "李", "张", "刘", "陈",   "杨",   "黄",   "赵",   "吴",   "周",  "徐", "孙", "马", "朱",
    "胡", "郭", "何", "高", "林",   "罗",   "郑",   "梁",   "谢",   "宋",  "唐", "许", "韩", "冯",
    "邓", "曹", "彭", "曾", "肖",   "田",   "董",   "袁",   "潘",   "于",  "蒋", "蔡", "余", "杜",
    "叶", "程", "苏", "魏", "吕",   "丁",   "任",   "沈",   "姚",   "卢",  "姜", "崔", "钟", "谭",
    "陆", "汪", "范", "金", "欧阳", "司马", "上官", "诸葛", "东方", "皇甫"};
const char* const kGiven[] = {
    "伟", "芳", "娜", "敏", "静", "丽", "强", "磊", "军", "洋", "勇", "艳", "杰", "娟", "涛",
    "明", "超", "秀", "霞", "平", "刚", "桂", "英", "华", "建", "国", "文", "辉", "力", "鹏",
    "宇", "浩", "轩", "子", "涵", "欣", "怡", "梓", "晨", "嘉", "俊", "博", "思", "雨", "佳",
    "一", "诺", "可", "馨", "悦", "昊", "然", "泽", "航", "瑞", "凯", "琳", "婷", "雪", "慧"};
// Names written with a middle dot; name() returns one of these whole in 3% of draws instead of
// combining a surname and given characters.
const char* const kTranscribed[] = {"艾力·买买提", "热依·阿木", "达瓦·次仁", "古丽·沙吾提"};

struct Region {
  // When this is empty, address() starts directly with the city, e.g. 北京市海淀区.
  const char* province;  // "" for a municipality
  const char* city;
  // address() picks one with pick(3), so every region must fill all three entries.
  const char* districts[3];
};
const Region kRegions[] = {{"", "北京市", {"海淀区", "朝阳区", "东城区"}},
                           {"", "上海市", {"浦东新区", "徐汇区", "静安区"}},
                           {"", "重庆市", {"渝中区", "江北区", "南岸区"}},
                           {"", "天津市", {"和平区", "河西区", "南开区"}},
                           {"浙江省", "杭州市", {"西湖区", "拱墅区", "滨江区"}},
                           {"广东省", "深圳市", {"南山区", "福田区", "宝安区"}},
                           {"广东省", "广州市", {"天河区", "越秀区", "海珠区"}},
                           {"江苏省", "南京市", {"鼓楼区", "玄武区", "建邺区"}},
                           {"江苏省", "苏州市", {"姑苏区", "吴中区", "工业园区"}},
                           {"四川省", "成都市", {"武侯区", "锦江区", "青羊区"}},
                           {"湖北省", "武汉市", {"洪山区", "江汉区", "武昌区"}},
                           {"陕西省", "西安市", {"雁塔区", "碑林区", "未央区"}},
                           {"山东省", "青岛市", {"市南区", "崂山区", "黄岛区"}},
                           {"辽宁省", "沈阳市", {"和平区", "沈河区", "浑南区"}},
                           {"福建省", "厦门市", {"思明区", "湖里区", "集美区"}},
                           {"广西壮族自治区", "南宁市", {"青秀区", "兴宁区", "西乡塘区"}},
                           {"云南省", "昆明市", {"五华区", "盘龙区", "官渡区"}},
                           {"河南省", "郑州市", {"金水区", "中原区", "二七区"}}};
const char* const kRoads[] = {"文三路", "中山路",   "人民路",   "解放大道", "建设路", "长江路",
                              "学院路", "科技园路", "滨江大道", "和平街",   "新华街", "光明巷"};
const char* const kBuildings[] = {"阳光小区", "华府花园", "国贸大厦", "锦绣苑", "创业园"};

const char* const kBrands[] = {"华信", "远航", "博远", "鼎盛", "星辰", "天成", "启明",
                               "恒通", "凯达", "云帆", "瑞丰", "宏图", "新元", "智联"};
const char* const kTrades[] = {"科技",     "网络科技", "贸易",     "建设工程", "医疗器械",
                               "文化传媒", "物流",     "信息技术", "电子"};
const char* const kBanks[] = {"中国工商银行", "中国建设银行", "招商银行", "中国银行", "交通银行"};
const char* const kAreaCodes[] = {"010",  "021",  "022",  "023",  "020",  "024",
                                  "025",  "027",  "028",  "029",  "0571", "0755",
                                  "0512", "0531", "0532", "0591", "0731", "0871"};
const char* const kPlateProvinces[] = {"京", "沪", "粤", "浙", "苏", "川", "鄂",
                                       "陕", "鲁", "辽", "闽", "桂", "云", "豫"};
// Exactly 24 letters; passport() and plate() index it with pick(24), so the string length and that
// bound must stay equal.
const char* const kPlateLetters = "ABCDEFGHJKLMNPQRSTUVWXYZ";
const char* const kEmailHosts[] = {"qq.com", "163.com", "126.com", "example.cn", "corp.example"};
const char* const kPinyin[] = {"wang", "li", "zhang", "liu", "chen", "yang", "zhao", "wu"};

// Text that holds no personal item but looks like some: codes, amounts,
// dates, versions, instructions in the place of values.
const char* const kDistractors[] = {
    "合同编号：HT-2023-0412",
    "金额：12,345.00元",
    "日期：2023年10月1日",
    "版本 V2.1.0，页码 1/3",
    "型号 EA1234567 规格 G12345678",
    "订单号 20231001123456",
    "请在姓名栏填写真实姓名，地址栏填写详细地址。",
    "姓名：（请用正楷填写）",
    "联系人：暂无",
    "工作单位：无",
    "网址：https://www.example.com/help",
    "发票代码 044001900111",
    "统计期间：2023-01-01 至 2023-12-31",
    "备注：按公司规定执行",
    "产品编号：A00123，批次：B2023",
};

// Holds a reference to the caller's generator, so the generator must outlive the Builder, and all
// Builders sharing it advance one sequence; take() moves the document out, so each document needs
// a fresh Builder, as generate_corpus creates.
class Builder {
 public:
  explicit Builder(std::mt19937& rng) : rng_(rng) {}

  // Uniform over 0..n-1; n must be at least 1 for the distribution's range to be valid.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  // Succeeds for 0..percent-1 out of 100 values, so chance(75) is true with probability 0.75,
  // chance(0) never and chance(100) always.
  bool chance(int percent) { return pick(100) < percent; }
  template <typename T, std::size_t N>
  const T& one(const T (&list)[N]) {
    return list[pick(static_cast<int>(N))];
  }
  // With nonzero_first the first digit is 1-9 instead of 0-9, so digits(3, true) can give 407 but
  // never 047.
  std::string digits(int n, bool nonzero_first = false) {
    std::string s;
    for (int i = 0; i < n; ++i)
      s += static_cast<char>('0' + (i == 0 && nonzero_first ? 1 + pick(9) : pick(10)));
    return s;
  }

  void text(std::string_view t) { doc_.text += t; }
  void item(ItemKind kind, const std::string& value, bool labelled) {
    // The span is taken from the text length before and after appending, so begin..end are byte
    // offsets covering exactly the UTF-8 value; an 11-digit mobile appended at offset 20 gets
    // 20..31.
    doc_.items.push_back({kind, doc_.text.size(), doc_.text.size() + value.size(), labelled});
    doc_.text += value;
  }
  // A label, a colon of either width and sometimes a blank.
  void label(std::string_view l) {
    text(l);
    // A full-width colon in 75% of labels; the remaining draws split evenly between ": " and ":",
    // 12.5% each.
    text(chance(75) ? "：" : (chance(50) ? ": " : ":"));
  }
  void field(std::string_view l, ItemKind kind, const std::string& value) {
    label(l);
    // The label and colon stay outside the span; only the value is recorded, with labelled set.
    item(kind, value, true);
  }
  void distractor() {
    text(one(kDistractors));
    text("\n");
  }

  std::string name() {
    // Otherwise a surname plus one given character, with a second one in 65% of draws, e.g. 王 + 伟
    // + 芳.
    if (chance(3)) return one(kTranscribed);
    std::string n = one(kSurnames);
    n += one(kGiven);
    if (chance(65)) n += one(kGiven);
    return n;
  }
  std::string address() {
    const Region& r = one(kRegions);
    // Province, city, district, road and a house number 1-300 run together; for a municipality the
    // province part is empty.
    std::string a = std::string(r.province) + r.city + r.districts[pick(3)] + one(kRoads) +
                    std::to_string(1 + pick(300)) + "号";
    // Half of all addresses also get an estate, a block 1-20 and a room 101-2100.
    if (chance(50))
      a += std::string(one(kBuildings)) + std::to_string(1 + pick(20)) + "栋" +
           std::to_string(101 + pick(2000)) + "室";
    return a;
  }
  std::string organization() {
    if (chance(25)) {
      const Region& r = one(kRegions);
      std::string city(r.city);
      // The last three bytes of the city are the UTF-8 encoding of its final character 市, so 杭州市
      // (9 bytes) becomes 杭州; a quarter of organisations are a bank name plus this stem plus 分行.
      return std::string(one(kBanks)) + city.substr(0, city.size() - 3) + "分行";
    }
    const Region& r = one(kRegions);
    std::string city(r.city);
    // Otherwise city stem, brand, trade and 有限公司, e.g. 深圳 + 星辰 + 物流 + 有限公司.
    return city.substr(0, city.size() - 3) + one(kBrands) + one(kTrades) + "有限公司";
  }
  std::string mobile() {
    static const char* const prefixes[] = {"138", "139", "150", "186", "177", "199", "135"};
    // A three-digit prefix plus eight digits makes eleven digits.
    std::string m = std::string(one(prefixes)) + digits(8);
    // 20% are split 3-4-4, so 13812345678 becomes 138-1234-5678.
    if (chance(20)) m = m.substr(0, 3) + "-" + m.substr(3, 4) + "-" + m.substr(7);
    return m;
  }
  std::string email() {
    // Two pinyin syllables, joined by a dot half the time, then two digits, e.g. wang.li07 before
    // the @ and a host from the table.
    return std::string(one(kPinyin)) + (chance(50) ? "." : "") + one(kPinyin) + digits(2) + "@" +
           one(kEmailHosts);
  }
  std::string landline() {
    std::string area = one(kAreaCodes);
    // The local part is a first digit 2-9 followed by seven more digits, eight in all for either
    // length of area code.
    std::string local = std::to_string(2 + pick(8)) + digits(area.size() == 3 ? 7 : 7);
    switch (pick(4)) {
      case 0:
        return area + "-" + local;
      case 1:
        return "(" + area + ")" + local;
      case 2:
        // Splits the eight-digit local part 4+4, e.g. 0571 2345 6789.
        return area + " " + local.substr(0, 4) + " " + local.substr(4);
      default:
        // The same as the parenthesised form, but with full-width parentheses.
        return "（" + area + "）" + local;
    }
  }
  std::string service_number() {
    std::string head = chance(70) ? "400" : "800";
    std::string rest = digits(7);
    // Ten digits in one of two groupings: rest 1234567 gives 400-123-4567 or 4001-234-567.
    return chance(50) ? head + "-" + rest.substr(0, 3) + "-" + rest.substr(3)
                      : head + rest.substr(0, 1) + "-" + rest.substr(1, 3) + "-" + rest.substr(4);
  }
  std::string passport() {
    // 60% are E plus eight digits, the rest E, a letter and seven digits; nine characters either
    // way.
    if (chance(60)) return "E" + digits(8);
    return std::string("E") + kPlateLetters[pick(24)] + digits(7);
  }
  std::string permit() {
    switch (pick(3)) {
      case 0:
        return "C" + digits(8);
      case 1:
        // H numbers are 8 or 10 digits; C and T numbers are always 8.
        return "H" + digits(chance(50) ? 8 : 10);
      default:
        return "T" + digits(8);
    }
  }
  std::string plate() {
    std::string p = std::string(one(kPlateProvinces)) + kPlateLetters[pick(24)];
    // A quarter of plates take D or F and then five digits, e.g. 浙AD12345.
    if (chance(25)) return p + (chance(50) ? "D" : "F") + digits(5);
    std::string tail = digits(5);
    // In 40% of the rest one of the five digits is replaced by a letter, e.g. 12345 becomes 12K45.
    if (chance(40)) tail[pick(5)] = kPlateLetters[pick(24)];
    return p + tail;
  }

  LabelledDocument take(const char* name) {
    doc_.template_name = name;
    return std::move(doc_);
  }

 private:
  std::mt19937& rng_;
  LabelledDocument doc_;
};

// Staff form: every personal item follows a label, so all of them are recorded as labelled; a
// passport and a plate each appear in 60% of forms, and two distractor lines close it.
void form(Builder& b) {
  b.text("员工信息登记表\n\n");
  b.field(b.chance(30) ? "姓  名" : "姓名", ItemKind::NAME, b.name());
  b.text(b.chance(50) ? "    性别：男\n" : "\n");
  b.field("手机", ItemKind::MOBILE, b.mobile());
  b.text("    ");
  b.field("电子邮箱", ItemKind::EMAIL, b.email());
  b.text("\n");
  b.field(b.chance(50) ? "家庭住址" : "户籍地址", ItemKind::ADDRESS, b.address());
  b.text("\n");
  b.field("工作单位", ItemKind::ORGANIZATION, b.organization());
  b.text("\n");
  b.field("紧急联系人", ItemKind::NAME, b.name());
  b.text("  ");
  b.field("联系电话", ItemKind::LANDLINE, b.landline());
  b.text("\n");
  if (b.chance(60)) {
    b.field("护照号码", ItemKind::PASSPORT, b.passport());
    b.text("\n");
  }
  if (b.chance(60)) {
    b.field("车牌号", ItemKind::PLATE, b.plate());
    b.text("\n");
  }
  b.distractor();
  b.distractor();
}

void contract(Builder& b) {
  b.text("房屋租赁合同\n\n");
  b.field("甲方（出租人）", ItemKind::NAME, b.name());
  b.text("\n");
  // The passport follows this label but with other text in between, so it is recorded as not
  // labelled.
  b.label("身份证件");
  b.text("护照，号码 ");
  b.item(ItemKind::PASSPORT, b.passport(), false);
  b.text("\n");
  b.field("住所", ItemKind::ADDRESS, b.address());
  b.text("\n");
  b.field("乙方（承租人）", ItemKind::ORGANIZATION, b.organization());
  b.text("\n");
  b.field("法定代表人", ItemKind::NAME, b.name());
  b.text("\n");
  b.field("地址", ItemKind::ADDRESS, b.address());
  b.text("\n");
  b.text("电话 ");
  b.item(ItemKind::LANDLINE, b.landline(), false);
  // The address inside the clause has no label and is recorded as free text.
  b.text("\n\n第一条 甲方将位于");
  b.item(ItemKind::ADDRESS, b.address(), false);
  b.text("的房屋出租给乙方使用，租期十二个月。\n");
  b.distractor();
  b.text("第二条 乙方如有疑问可拨打物业服务热线");
  b.item(ItemKind::SERVICE_NUMBER, b.service_number(), false);
  b.text("。\n");
  b.field("开户行", ItemKind::ORGANIZATION, b.organization());
  b.text("\n");
  b.field("经办人", ItemKind::NAME, b.name());
  b.text("\n");
}

// Letter: the addressee and sender are labelled, while the landline, service number and e-mail sit
// mid-sentence as free text.
void letter(Builder& b) {
  std::string addressee = b.name();
  b.field("收件人", ItemKind::NAME, addressee);
  b.text("\n");
  b.field("地址", ItemKind::ADDRESS, b.address());
  b.text("\n邮编：310000\n\n尊敬的先生/女士：\n    您好！关于您提交的申请，我们已于");
  b.text("2023年10月1日受理。如有疑问请致电");
  b.item(ItemKind::LANDLINE, b.landline(), false);
  b.text("或");
  b.item(ItemKind::SERVICE_NUMBER, b.service_number(), false);
  b.text("，也可发送邮件至");
  b.item(ItemKind::EMAIL, b.email(), false);
  b.text("。\n");
  b.distractor();
  b.field("寄件人", ItemKind::NAME, b.name());
  b.text("\n");
  b.field("单位名称", ItemKind::ORGANIZATION, b.organization());
  b.text("\n");
}

// Two speakers alternate; each turn starts with a timestamp whose minutes are two random digits,
// and the speaker's name is recorded as an unlabelled NAME item every time, so one person yields
// several items.
void chat(Builder& b) {
  std::string a = b.name(), c = b.name();
  auto speaker = [&](const std::string& who) {
    b.text("[2023-10-01 10:" + b.digits(2) + "] ");
    b.item(ItemKind::NAME, who, false);
    b.text(": ");
  };
  speaker(a);
  b.text("你好，我的车停在B2层，车牌");
  b.item(ItemKind::PLATE, b.plate(), false);
  b.text("\n");
  speaker(c);
  b.text("好的，麻烦把通行证号码发我\n");
  speaker(a);
  // Half the permits are preceded by a keyword, half stand bare in the message.
  if (b.chance(50)) {
    b.text("港澳通行证 ");
  }
  b.item(ItemKind::TRAVEL_PERMIT, b.permit(), false);
  b.text("\n");
  speaker(c);
  b.text("收到，有事打座机");
  b.item(ItemKind::LANDLINE, b.landline(), false);
  b.text("，或者手机");
  b.item(ItemKind::MOBILE, b.mobile(), false);
  b.text("\n");
  speaker(a);
  b.text("我的护照号是");
  b.item(ItemKind::PASSPORT, b.passport(), false);
  b.text("，邮箱 ");
  b.item(ItemKind::EMAIL, b.email(), false);
  b.text(" 谢谢\n");
}

// A header row, then five rows of unlabelled items; the commas between them fall outside every
// span.
void csv(Builder& b) {
  b.text("姓名,手机号,地址,车牌,工作单位\n");
  for (int r = 0; r < 5; ++r) {
    b.item(ItemKind::NAME, b.name(), false);
    b.text(",");
    b.item(ItemKind::MOBILE, b.mobile(), false);
    b.text(",");
    b.item(ItemKind::ADDRESS, b.address(), false);
    b.text(",");
    b.item(ItemKind::PLATE, b.plate(), false);
    b.text(",");
    b.item(ItemKind::ORGANIZATION, b.organization(), false);
    b.text("\n");
  }
}

}  // namespace

const char* item_kind_name(ItemKind kind) {
  // The order must match the ItemKind enumerators, because the kind's integer value is used as the
  // index.
  static const char* const names[] = {"name",          "address",  "organization", "mobile",
                                      "email",         "landline", "service",      "passport",
                                      "travel_permit", "plate"};
  return names[static_cast<int>(kind)];
}

std::vector<LabelledDocument> generate_corpus(std::uint32_t seed, int count) {
  std::mt19937 rng(seed);
  std::vector<LabelledDocument> out;
  struct Template {
    const char* name;
    void (*fill)(Builder&);
  };
  const Template templates[] = {
      {"form", form}, {"contract", contract}, {"letter", letter}, {"chat", chat}, {"csv", csv}};
  // All Builders share rng, so the same seed and count always reproduce the same corpus, and
  // document i depends on every draw made for earlier documents.
  for (int i = 0; i < count; ++i) {
    Builder b(rng);
    // Templates cycle by index: document 0 is a form, 1 a contract, 4 a CSV and 5 a form again.
    const Template& t = templates[i % 5];
    t.fill(b);
    out.push_back(b.take(t.name));
  }
  return out;
}

}  // namespace veilwright::quality
