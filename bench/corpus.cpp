/*
 * Builds benchmark texts of a requested byte size from a seed, in three ways that share one kind
 * of random generator. wordtext joins words drawn through a zipftable into sentences, wrapped
 * lines and paragraphs; mixedtext writes whole blocks (paragraphs, headings, lists, command lines)
 * with ASCII tokens among the words; the remaining functions draw single letters uniformly. The
 * first two run past the size and have endat cut them back to it, while the letter texts reach it
 * exactly as they go. Each call makes its own generator and tables, so calls share no mutable
 * state. Within a call, an added or removed draw changes the text after it.
 */
#include "corpus.hpp"

#include <array>
#include <cmath>
#include <string_view>
#include <vector>

namespace glyphstat::bench {

namespace {

// Common English words, roughly from most to least frequent.
constexpr std::string_view words[] = {
    "the", "of", "and", "to", "a", "in", "is", "that", "it", "was", "for", "on", "are", "as",
    "with", "his", "they", "at", "be", "this", "from", "have", "or", "by", "one", "had", "not",
    "but", "what", "all", "were", "when", "we", "there", "can", "an", "your", "which", "their",
    "said", "if", "do", "will", "each", "about", "how", "up", "out", "them", "then", "she",
    "many", "some", "so", "these", "would", "other", "into", "has", "more", "her", "two", "like",
    "him", "see", "time", "could", "no", "make", "than", "first", "been", "its", "who", "now",
    "people", "my", "made", "over", "did", "down", "only", "way", "find", "use", "may", "water",
    "long", "little", "very", "after", "words", "called", "just", "where", "most", "know",
    "get", "through", "back", "much", "before", "go", "good", "new", "write", "our", "used",
    "me", "man", "too", "any", "day", "same", "right", "look", "think", "also", "around",
    "another", "came", "come", "work", "three", "word", "must", "because", "does", "part",
    "even", "place", "well", "such", "here", "take", "why", "things", "help", "put", "years",
    "different", "away", "again", "off", "went", "old", "number", "great", "tell", "men",
    "say", "small", "every", "found", "still", "between", "name", "should", "home", "big",
    "give", "air", "line", "set", "own", "under", "read", "last", "never", "us", "left", "end",
    "along", "while", "might", "next", "sound", "below", "saw", "something", "thought",
    "both", "few", "those", "always", "looked", "show", "large", "often", "together", "asked",
    "house", "world", "going", "want", "school", "important", "until", "form", "food",
    "keep", "children", "feet", "land", "side", "without", "boy", "once", "animals", "life",
    "enough", "took", "sometimes", "four", "head", "above", "kind", "began", "almost",
    "live", "page", "got", "earth", "need", "far", "hand", "high", "year", "mother", "light",
    "parts", "country", "father", "let", "night", "following", "picture", "being", "study",
    "second", "eyes", "soon", "times", "story", "boys", "since", "white", "days", "ever",
    "paper", "hard", "near", "sentence", "better", "best", "across", "during", "today",
    "others", "however", "sure", "means", "knew", "try", "told", "young", "miles", "sun",
    "ways", "thing", "whole", "hear", "example", "heard", "several", "change", "answer",
    "room", "sea", "against", "top", "turned", "learn", "point", "city", "play", "toward",
    "five", "using", "himself", "usually", "letter", "book", "street", "really", "yellow",
    "summer", "cross", "speed", "happy", "green", "quickly", "zebra", "jazz",
    "puzzle", "quiet", "box", "exact", "oxygen", "jump", "vexed", "wizard", "queen",
};

// Common German words, roughly from most to least frequent, written for the
// benchmark: the umlauts and ß about as often as in ordinary German prose.
constexpr std::string_view germanwords[] = {
    "der", "die", "und", "in", "den", "von", "zu", "das", "mit", "sich", "des", "auf", "für", "ist",
    "im", "dem", "nicht", "ein", "eine", "als", "auch", "es", "an", "werden", "aus", "er", "hat",
    "daß", "sie", "nach", "wird", "bei", "einer", "um", "am", "sind", "noch", "wie", "einem", "über",
    "einen", "so", "zum", "war", "haben", "nur", "oder", "aber", "vor", "zur", "bis", "mehr", "durch",
    "man", "sein", "wurde", "sei", "können", "hatte", "kann", "gegen", "vom", "schon", "wenn", "habe",
    "seine", "ihre", "dann", "unter", "wir", "soll", "ich", "eines", "jahr", "zwei", "jahren", "diese",
    "dieser", "wieder", "keine", "seiner", "worden", "will", "zwischen", "immer", "millionen", "was",
    "sagte", "gibt", "alle", "seit", "muß", "doch", "jetzt", "drei", "neue", "damit", "bereits", "da",
    "ihr", "seinen", "müssen", "ab", "ihrer", "ohne", "sondern", "selbst", "ersten", "nun", "etwa",
    "heute", "weil", "ihm", "menschen", "deutschen", "anderen", "rund", "ihren", "dies", "hier",
    "große", "straße", "schön", "grün", "früh", "später", "während", "würde", "könnte", "möglich",
    "natürlich", "öffentlich", "fünf", "zurück", "süß", "müde", "häuser", "bäume", "männer", "tür",
    "käse", "öl", "übung", "ärger", "fuß", "weiß", "gemäß", "außen", "größe", "hören", "schließen",
    "stadt", "land", "zeit", "frau", "kind", "welt", "leben", "tag", "woche", "nacht", "wasser", "haus",
    "schule", "arbeit", "frage", "geschichte", "freund", "straßenbahn", "quelle", "zweifel", "jazz",
    "xylophon", "yacht", "quiz", "zwölf", "bücher", "vögel", "mädchen", "glück", "brücke", "küche",
};

// Common Russian words, roughly from most to least frequent, written for the
// benchmark.
constexpr std::string_view russianwords[] = {
    "и", "в", "не", "на", "я", "быть", "он", "с", "что", "а", "по", "это", "она", "этот", "к", "но",
    "они", "мы", "как", "из", "у", "который", "то", "за", "свой", "что", "весь", "год", "от", "так",
    "о", "для", "ты", "же", "все", "тот", "мочь", "вы", "человек", "такой", "его", "сказать", "только",
    "или", "ещё", "бы", "себя", "один", "как", "уже", "до", "время", "если", "сам", "когда", "другой",
    "вот", "говорить", "наш", "мой", "знать", "стать", "при", "чтобы", "дело", "жизнь", "кто", "первый",
    "очень", "два", "день", "её", "новый", "рука", "даже", "во", "со", "раз", "где", "там", "под",
    "можно", "ну", "какой", "после", "их", "работа", "без", "самый", "потом", "надо", "хотеть", "ли",
    "слово", "идти", "большой", "должен", "место", "иметь", "ничто", "то", "сейчас", "тут", "лицо",
    "каждый", "друг", "нет", "теперь", "ни", "глаз", "тоже", "тогда", "видеть", "вопрос", "через",
    "да", "здесь", "дом", "да", "потому", "сторона", "какой", "думать", "сделать", "страна", "жить",
    "чем", "мир", "об", "последний", "случай", "голова", "более", "делать", "что-то", "смотреть",
    "ребёнок", "просто", "конечно", "сила", "российский", "конец", "перед", "несколько", "вид",
    "система", "всегда", "работать", "между", "три", "нет", "понять", "пойти", "часть", "спросить",
    "город", "дать", "также", "никто", "понимать", "получить", "отношение", "лишь", "второй", "именно",
    "объём", "подъезд", "съесть", "щука", "эхо", "юг", "цифра", "шум", "жёлтый", "фильм", "хорошо",
};

// Common Greek words (monotonic spelling), roughly from most to least frequent,
// written for the benchmark: the accented vowels, the final sigma and a few
// diaereses about as often as in ordinary Greek prose, all of them in ISO-8859-7.
constexpr std::string_view greekwords[] = {
    "και", "το", "να", "η", "της", "την", "ο", "σε", "του", "που", "με", "τα", "για", "δεν", "οι",
    "θα", "τον", "από", "είναι", "στο", "τη", "των", "στην", "ένα", "τους", "αυτό", "μου", "ή",
    "στα", "τις", "μια", "στον", "πιο", "έχει", "σας", "ότι", "μας", "αλλά", "όταν", "κατά", "μετά",
    "όπως", "ήταν", "στις", "πολύ", "μπορεί", "χρόνια", "έχουν", "έναν", "στη", "αυτή", "μόνο",
    "ενώ", "όλα", "επίσης", "πρέπει", "γιατί", "ακόμα", "τώρα", "σήμερα", "άνθρωποι", "άνθρωπος",
    "χώρα", "πόλη", "σπίτι", "δουλειά", "ζωή", "μέρα", "νύχτα", "νερό", "κόσμος", "παιδί", "παιδιά",
    "γυναίκα", "άντρας", "φίλος", "χρόνος", "ώρα", "λόγος", "λέξη", "γλώσσα", "βιβλίο", "σχολείο",
    "δρόμος", "θάλασσα", "ήλιος", "ουρανός", "καλός", "καλή", "μεγάλος", "μικρός", "νέος", "παλιός",
    "πρώτος", "δεύτερος", "τελευταίος", "ελληνικός", "κυβέρνηση", "πρόβλημα", "σύστημα", "αρχείο",
    "εντολή", "πρόγραμμα", "υπολογιστής", "λέει", "κάνει", "ξέρω", "θέλω", "μπορώ", "βλέπω", "πάμε",
    "έρχεται", "γράφει", "διαβάζει", "ψωμί", "ψάρι", "ξένος", "ζώο", "εύκολο", "δύσκολο",
    "ευχαριστώ", "παρακαλώ", "ναι", "όχι", "εδώ", "εκεί", "πάντα", "ποτέ", "σχεδόν", "μεταξύ",
    "χωρίς", "πριν", "ύστερα", "δύο", "τρία", "τέσσερα", "πέντε", "δέκα", "εκατό", "χίλια", "ψηλός",
    "φως", "χέρι", "μάτι", "κεφάλι", "ευρώ", "προϊόν", "αϋπνία", "πρωτεΐνη", "ρολόι", "θέμα",
};

// Common Chinese characters, roughly from most to least frequent; a word is one to
// three of them, and words are not separated by spaces.
constexpr std::string_view chinesecharacters[] = {
    "的", "一", "是", "不", "了", "在", "人", "有", "我", "他", "这", "个", "们", "中", "来", "上", "大", "为",
    "和", "国", "地", "到", "以", "说", "时", "要", "就", "出", "会", "可", "也", "你", "对", "生", "能", "而",
    "子", "那", "得", "于", "着", "下", "自", "之", "年", "过", "发", "后", "作", "里", "用", "道", "行", "所",
    "然", "家", "种", "事", "成", "方", "多", "经", "么", "去", "法", "学", "如", "都", "同", "现", "当", "没",
    "动", "面", "起", "看", "定", "天", "分", "还", "进", "好", "小", "部", "其", "些", "主", "样", "理", "心",
    "她", "本", "前", "开", "但", "因", "只", "从", "想", "实", "日", "军", "者", "意", "无", "力", "它", "与",
    "长", "把", "机", "十", "民", "第", "公", "此", "已", "工", "使", "情", "明", "性", "知", "全", "三", "又",
    "关", "点", "正", "业", "外", "将", "两", "高", "间", "由", "问", "很", "最", "重", "并", "物", "手", "应",
    "战", "向", "头", "文", "体", "政", "美", "相", "见", "被", "利", "什", "二", "等", "产", "或", "新", "己",
    "制", "身", "果", "加", "西", "斯", "月", "话", "合", "回", "特", "代", "内", "信", "表", "化", "老", "给",
    "世", "位", "次", "度", "门", "任", "常", "先", "海", "通", "教", "儿", "原", "东", "声", "提", "立", "及",
    "比", "员", "解", "水", "名", "真", "论", "处", "走", "义", "各", "入", "几", "口", "认", "条", "平", "系",
};


// splitmix64: small, fast, and the same everywhere.
struct generator {
  // Starts as the seed and is all the generator keeps. Each draw adds an odd constant modulo 2^64,
  // so the state takes every 64-bit value before one recurs, and any seed will do, 0 included.
  std::uint64_t state;
  std::uint64_t next() {
    // The state is stepped and stored first; the mixing below works on the copy in z, so it
    // affects only the returned value and not the next step.
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Scales the upper half of one draw into 0..bound-1 by a multiplication: an upper half of
  // 0x80000000 with a bound of 200 gives 100. Both factors fit in 32 bits, so the product fits in
  // 64. A bound of 0 gives 0, and each call uses exactly one draw.
  std::uint32_t below(std::uint32_t bound) {
    return static_cast<std::uint32_t>(((next() >> 32) * bound) >> 32);
  }
};

// A table of 4096 word indices in which word r appears about in proportion to
// 1 / (r + 1): drawing an entry at random gives Zipf-like word frequencies.
std::vector<std::uint16_t> zipftable(std::size_t listsize) {
  // The sum of all weights, by which each weight is divided below so that the shares add up to 1.
  // For a list of two words it is 1 + 1/2 = 1.5.
  double total = 0;
  for (std::size_t r = 0; r < listsize; ++r) total += 1.0 / static_cast<double>(r + 1);
  std::vector<std::uint16_t> table;
  double cumulative = 0;
  for (std::size_t r = 0; r < listsize; ++r) {
    cumulative += 1.0 / static_cast<double>(r + 1) / total;
    // Fills up to the rounded running share instead of rounding each word's own share, so rounding
    // errors do not pile up. With two words, the first brings the table to lround(0.6667 * 4096) =
    // 2731 entries and the second adds the other 1365. A word that does not move the rounded
    // target gets no entry and is never drawn.
    while (table.size() < static_cast<std::size_t>(std::lround(cumulative * 4096))) {
      table.push_back(static_cast<std::uint16_t>(r));
    }
  }
  while (table.size() < 4096) table.push_back(static_cast<std::uint16_t>(listsize - 1));
  // The table has 4096 entries whatever the length of the list; the callers index it with
  // below(4096) and no further check.
  return table;
}

}  // namespace


namespace {

// Brings the first letter of `word` to upper case, for the ASCII letters, the
// umlauts, the Russian and the Greek letters the word lists hold.
void capitalise(std::string& word) {
  // The cast matters where char is signed: a lead byte such as 0xC3 would be negative there and
  // match none of the comparisons. Each branch keeps the word's length in bytes. An empty word
  // reads as a zero byte here and stays as it is, and so does a number.
  const auto first = static_cast<unsigned char>(word[0]);
  if (first >= 'a' && first <= 'z') {
    word[0] = static_cast<char>(first - 32);
  } else if (first == 0xC3 && word.size() > 1) {
    // Moves ü (C3 BC) to Ü (C3 9C). The second byte is not checked, so this relies on list words
    // that start with 0xC3 having a letter from à upwards there, which ß is not.
    word[1] = static_cast<char>(static_cast<unsigned char>(word[1]) - 0x20);  // ä ö ü: Ä Ö Ü
  } else if (first == 0xD0 && word.size() > 1 && static_cast<unsigned char>(word[1]) >= 0xB0) {
    word[1] = static_cast<char>(static_cast<unsigned char>(word[1]) - 0x20);  // а..п: А..П
  } else if (first == 0xD1 && word.size() > 1 && static_cast<unsigned char>(word[1]) < 0x90) {
    // The capitals of this half of the alphabet lie under the other lead byte, so both bytes
    // change: р (D1 80) becomes Р (D0 A0) and я (D1 8F) becomes Я (D0 AF).
    word[0] = static_cast<char>(0xD0);  // р..я: Р..Я
    word[1] = static_cast<char>(static_cast<unsigned char>(word[1]) + 0x20);
  } else if ((first == 0xCE || first == 0xCF) && word.size() > 1) {
    // The Greek lower-case letters and accented vowels the word list holds, as the
    // second byte of their capitals (which all start with 0xCE).
    const auto second = static_cast<unsigned char>(word[1]);
    // Zero means that no capital is known; the word is then left alone, as happens with one that
    // already starts with a capital.
    unsigned char upper = 0;
    // The unaccented letters sit at a fixed distance from their capitals, α (CE B1) to Α (CE 91)
    // and π (CF 80) to Π (CE A0). The accented ones do not, hence a line for each of them below.
    if (first == 0xCE && second >= 0xB1 && second <= 0xBF) upper = second - 0x20;  // α..ο
    if (first == 0xCF && second <= 0x89) upper = second + 0x20;                     // π..ω
    if (first == 0xCE && second == 0xAC) upper = 0x86;                              // ά
    if (first == 0xCE && second == 0xAD) upper = 0x88;                              // έ
    if (first == 0xCE && second == 0xAE) upper = 0x89;                              // ή
    if (first == 0xCE && second == 0xAF) upper = 0x8A;                              // ί
    if (first == 0xCF && second == 0x8C) upper = 0x8C;                              // ό
    if (first == 0xCF && second == 0x8D) upper = 0x8E;                              // ύ
    if (first == 0xCF && second == 0x8E) upper = 0x8F;                              // ώ
    if (upper != 0) {
      word[0] = static_cast<char>(0xCE);
      word[1] = static_cast<char>(upper);
    }
  }
}

// Ends `text` at `size` bytes, on a whole code point, filling up with spaces.
void endat(std::string& text, std::size_t size) {
  // Callers pass a text of at least `size` bytes, so this only cuts. A shorter one would be
  // lengthened with zero bytes, which the code below would not turn into spaces.
  text.resize(size);
  std::size_t end = size;
  std::size_t start = size;  // of the last sequence
  while (start > 0 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80) --start;
  // After the walk back over continuation bytes, the byte before `start` is the lead of the last
  // sequence. A text of size 0 has none.
  if (start > 0) {
    const auto lead = static_cast<unsigned char>(text[--start]);
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    // A sequence that does not fit is dropped whole. With a size of 5 and a three-byte character
    // starting at 3, 3 + 3 > 5, so `end` becomes 3 and bytes 3 and 4 turn into spaces. A sequence
    // that just fits is kept.
    if (start + length > size) end = start;
  }
  for (std::size_t at = end; at < size; ++at) text[at] = ' ';
}

// How a language's text is laid out.
struct textstyle {
  bool spaced;           // spaces between words (and a capital after a full stop)
  // Also written twice in a row to leave a blank line between paragraphs.
  const char* lineend;
  const char* fullstop;
  const char* question;  // ends one sentence in eight, if not nullptr
  const char* comma;
};

// Sentences of words drawn with Zipf-like frequencies from `list`, in lines of at
// most 72 bytes, paragraphs apart.
template <std::size_t count>
std::string wordtext(const std::string_view (&list)[count], std::size_t size, std::uint64_t seed,
                     const textstyle& style) {
  // Without spacing, a word is made of one to three list entries, no space is written between
  // words, and sentences get no capital.
  const bool spaced = style.spaced;
  const std::vector<std::uint16_t> zipf = zipftable(count);
  // The order of the draws below is part of the result: each takes the next value of this one
  // sequence, so moving one alters the text that the same seed gives.
  generator random{seed};
  std::string text;
  text.reserve(size + 128);
  // Counts bytes since the last line end, not characters: a Cyrillic or Greek letter counts as two
  // and a Chinese character as three.
  std::size_t column = 0;
  bool sentencestart = true;
  // The first sentence has 8 words and the first paragraph 5 sentences; later lengths are drawn as
  // each sentence or paragraph ends.
  int sentencewords = 0, sentencelength = 8, paragraphsentences = 0, paragraphlength = 5;
  while (text.size() < size) {
    std::string word;
    const int pieces = spaced ? 1 : 1 + static_cast<int>(random.below(3));
    for (int piece = 0; piece < pieces; ++piece) word += list[zipf[random.below(4096)]];
    // About one word in 200 gives way to a number from 0 to 1999. The list word has been drawn by
    // then, so its draws are spent either way.
    if (random.below(200) == 0) word = std::to_string(random.below(2000));
    if (sentencestart && spaced) capitalise(word);
    sentencestart = false;
    if (++sentencewords >= sentencelength) {
      // Where the style has no question mark, the test stops before below(8), so no draw is spent
      // on it. The mark is added before the word is measured for wrapping, which keeps it on the
      // same line as its word.
      word += style.question != nullptr && random.below(8) == 0 ? style.question : style.fullstop;
      sentencestart = true;
      sentencewords = 0;
      // From 4 to 21 words for the next sentence.
      sentencelength = 4 + static_cast<int>(random.below(18));
      ++paragraphsentences;
    } else if (random.below(12) == 0) {
      word += style.comma;
    }
    // The 1 stands for the space before the word. At column 68 a word of 3 bytes still fits (68 +
    // 1 + 3 = 72), at column 69 it goes to the next line. A word is never split, and one at the
    // start of a line is not tested.
    if (column > 0 && column + 1 + word.size() > 72) {
      text += style.lineend;
      column = 0;
    }
    if (column > 0 && spaced) {
      text += ' ';
      ++column;
    }
    text += word;
    column += word.size();
    // A paragraph ends only together with a sentence. The first line end closes the line and the
    // second leaves the blank one; resetting the column keeps the next paragraph from starting
    // with a space.
    if (sentencestart && paragraphsentences >= paragraphlength) {
      text += style.lineend;
      text += style.lineend;
      column = 0;
      paragraphsentences = 0;
      // From 2 to 9 sentences for the next paragraph.
      paragraphlength = 2 + static_cast<int>(random.below(8));
    }
  }
  // The loop stops only after a whole word or paragraph break, so the text may be longer than
  // asked for by then.
  endat(text, size);
  return text;
}

// What real documents in any script hold between its words: names, options,
// numbers, markup and addresses, all of them ASCII.
constexpr std::string_view names[] = {
    "Linux", "Debian", "GitHub", "Python", "Unicode", "Windows", "Firefox", "PostgreSQL", "JSON",
    "HTTP", "API", "USB", "PDF", "CPU", "UTF-8", "Maria", "Anna", "Peter", "John", "Smith",
    "Berlin", "London", "Paris", "NASA", "UNESCO", "iPhone", "OpenSSL", "README", "FAQ", "TODO",
};
// No entry holds a space: mixedtext wraps its paragraphs at every space, and an entry with one
// could be torn over two lines.
constexpr std::string_view options[] = {
    "--help", "--version", "-v", "-n", "--output=FILE", "--threads=4", "-f", "--verbose", "-x",
    "--dry-run", "--config=/etc/app.conf", "-T", "-o", "--force", "-rf", "--", "-i", "--quiet",
};
// Used both as words inside sentences and as arguments of the command lines, and free of spaces
// for the same reason as the options.
constexpr std::string_view addresses[] = {
    "https://example.org/", "https://www.example.com/docs/index.html",
    "http://localhost:8080/api/v1/items?id=42&sort=asc", "user@example.org",
    "/usr/share/doc/", "/etc/hosts", "C:\\Windows\\System32", "README.md", "config.yaml",
    "~/.bashrc", "ftp://ftp.example.net/pub/", "https://example.org/wiki/Main_Page#History",
};
constexpr std::string_view tags[] = {"<br>", "<p>", "</p>", "&nbsp;", "&amp;", "\\(em", "|", "->"};
// Markup around a word: an opening and its closing.
constexpr std::string_view around[][2] = {
    {"<b>", "</b>"}, {"<i>", "</i>"}, {"\\fB", "\\fR"}, {"\\fI", "\\fP"}, {"**", "**"},
    {"`", "`"},      {"<code>", "</code>"}, {"(", ")"}, {"\"", "\""}, {"'", "'"},
};

// Counts the bytes that are not UTF-8 continuation bytes: "für" has four bytes, one of them a
// continuation byte, and gives 3. It relies on valid UTF-8.
std::size_t codepoints(std::string_view text) {
  std::size_t count = 0;
  for (const char byte : text) count += (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
  return count;
}

// Draws each entry with equal chance, unlike the language words, which go through a zipftable.
template <std::size_t count>
std::string_view pick(const std::string_view (&list)[count], generator& random) {
  return list[random.below(static_cast<std::uint32_t>(count))];
}

// A number as documents write them: a count, a year, a decimal, a share, a date,
// a version or a time of day.
std::string number(generator& random) {
  // A number from 0 to bound - 1, without leading zeros.
  const auto n = [&](std::uint32_t bound) { return std::to_string(random.below(bound)); };
  std::string text;
  switch (random.below(7)) {
    case 0: text = n(10000); break;
    case 1: text = std::to_string(1900 + random.below(130)); break;
    case 2: text = n(100); text += random.below(2) == 0 ? '.' : ','; text += n(100); break;
    case 3: text = n(101); text += '%'; break;
    // Months run from 01 to 09 and days from 10 to 28, so each part has its two digits without
    // padding and each date exists in every month.
    case 4:
      text = std::to_string(1990 + random.below(40));
      text += "-0";
      text += std::to_string(1 + random.below(9));
      text += '-';
      text += std::to_string(10 + random.below(19));
      break;
    case 5: text = "v"; text += n(10); text += '.'; text += n(20); text += '.'; text += n(10); break;
    // Minutes start at 10, which gives them two digits without padding; hours run from 0 to 23.
    default: text = n(24); text += ':'; text += std::to_string(10 + random.below(50)); break;
  }
  return text;
}

// One word of a mixed text: four in five from `list`, the rest ASCII. `prose` says
// whether it is a word of a language, which a sentence may start with a capital.
template <std::size_t count>
std::string mixedword(const std::string_view (&list)[count], const std::vector<std::uint16_t>& zipf,
                      const std::vector<std::uint16_t>& englishzipf, generator& random, bool& prose) {
  prose = true;
  // The remaining fifth is shared out by `kind` in twentieths, each 1% of all words: 7% English
  // words, 3% names, 4% numbers, and 2% each of options, addresses and tags.
  if (random.below(5) != 0) return std::string(list[zipf[random.below(4096)]]);
  const auto kind = random.below(20);
  if (kind < 7) return std::string(words[englishzipf[random.below(4096)]]);
  prose = false;
  switch (kind) {
    case 7: case 8: case 9: return std::string(pick(names, random));
    case 10: case 11: case 12: case 13: return number(random);
    case 14: case 15: return std::string(pick(options, random));
    case 16: case 17: return std::string(pick(addresses, random));
    default: return std::string(pick(tags, random));
  }
}

// Text as real documents in a script are: sentences of words from `list` (capitals
// after a full stop) with about one ASCII token in five between them, markup around
// a word now and then, punctuation, and lines of every kind: paragraphs wrapped at
// 60 to 100 characters or not at all, headings, list items, indented command lines,
// blank lines between them. Lines end in LF; nothing outside ASCII but the words
// of `list`, so that the text has a copy in any encoding of the script.
template <std::size_t count>
std::string mixedtext(const std::string_view (&list)[count], std::size_t size, std::uint64_t seed) {
  // Two tables, since the indices of one are valid only for the list whose length it was built
  // from.
  const std::vector<std::uint16_t> zipf = zipftable(count);
  const std::vector<std::uint16_t> englishzipf = zipftable(std::size(words));
  generator random{seed};
  std::string text;
  // Only a hint to save reallocations: the last block is written whole, however far it runs past
  // `size`.
  text.reserve(size + 4096);
  // Appends one sentence of `length` words to `line`, keeping what is there, such as a bullet or
  // the sentences before. `end` goes after the last word and may be empty.
  const auto sentence = [&](std::string& line, int length, const char* end) {
    for (int at = 0; at < length; ++at) {
      bool prose = true;
      std::string word = mixedword(list, zipf, englishzipf, random, prose);
      // Done before the markup is added: afterwards the first byte could be that of "<b>" and the
      // letter would stay small. Punctuation comes after the markup and so stands outside it, as
      // in "<b>Der</b>,".
      if (at == 0 && prose) capitalise(word);
      if (random.below(25) == 0) {
        const auto& mark = around[random.below(static_cast<std::uint32_t>(std::size(around)))];
        word = std::string(mark[0]) + word + std::string(mark[1]);
      }
      if (at + 1 == length) {
        word += end;
      } else if (random.below(10) == 0) {
        word += ",";
      } else if (random.below(60) == 0) {
        word += random.below(2) == 0 ? ":" : ";";
      }
      // A prefix such as "## " or a tab already separates, so only a line ending in something else
      // gets a space; this also puts one space between the sentences of a paragraph.
      if (!line.empty() && line.back() != ' ' && line.back() != '\t') line += ' ';
      line += word;
    }
  };
  const auto ending = [&] {
    // Of twelve endings one is "?", one "!", one "..." and nine are a full stop.
    const auto r = random.below(12);
    return r == 0 ? "?" : r == 1 ? "!" : r == 2 ? "..." : ".";
  };
  while (text.size() < size) {
    // Picks the kind of the next block: 12 in 20 are paragraphs, 2 headings, 3 lists and 3 command
    // or manual lines.
    const auto kind = random.below(20);
    if (kind < 12) {
      // A paragraph, wrapped at a width of its own, or one long line in one of six.
      const std::size_t width = random.below(6) == 0 ? 0 : 60 + 10 * random.below(5);
      const std::string indent = random.below(8) == 0 ? "    " : "";
      // The sentences are first joined into one long line and then wrapped, so a line may break at
      // any space, inside a sentence or between two.
      std::string paragraph;
      const auto sentences = 1 + random.below(7);
      for (std::uint32_t at = 0; at < sentences; ++at) {
        sentence(paragraph, 3 + static_cast<int>(random.below(20)), ending());
      }
      std::size_t column = 0, start = 0;
      text += indent;
      column = indent.size();
      while (start < paragraph.size()) {
        std::size_t stop = paragraph.find(' ', start);
        if (stop == std::string::npos) stop = paragraph.size();
        // Measured in characters and not bytes, unlike in wordtext, so that Russian or Greek lines
        // get as many letters as German ones of the same width.
        const std::size_t length = codepoints(std::string_view(paragraph).substr(start, stop - start));
        // A column beyond the indent means that the line already holds a word, so a word longer
        // than the width gets a line to itself. With a width of 60 and a column of 55, four
        // letters fit (55 + 1 + 4 = 60) and five wrap. A width of 0 turns wrapping off.
        if (width != 0 && column > indent.size() && column + 1 + length > width) {
          text += '\n';
          text += indent;
          column = indent.size();
        } else if (column > indent.size()) {
          text += ' ';
          ++column;
        }
        text.append(paragraph, start, stop - start);
        column += length;
        // Steps over the space. After the last word `stop` is the paragraph's length, so `start`
        // passes it and the loop ends.
        start = stop + 1;
      }
      text += '\n';
    } else if (kind < 14) {
      // A heading.
      std::string heading = random.below(2) == 0 ? "## " : random.below(2) == 0 ? "# " : ".SH ";
      sentence(heading, 1 + static_cast<int>(random.below(5)), "");
      text += heading;
      text += '\n';
    } else if (kind < 17) {
      // A list: short items, some nested.
      const auto items = 2 + random.below(6);
      // Chosen once for the whole list, so its bullets agree.
      const char* bullet = random.below(3) == 0 ? "* " : "- ";
      for (std::uint32_t at = 0; at < items; ++at) {
        std::string item = random.below(4) == 0 ? "  " : "";
        // One item in four has a number in place of the bullet, its place in the list: a third
        // item would be "3. ", even after two bulleted ones.
        item += random.below(4) == 0 ? std::to_string(at + 1) + ". " : bullet;
        sentence(item, 1 + static_cast<int>(random.below(10)), random.below(2) == 0 ? "" : ".");
        text += item;
        text += '\n';
      }
    } else {
      // Indented command lines, or a few lines of a manual page's source.
      const auto lines = 1 + random.below(4);
      // Chosen once for the block, so command lines and manual page source do not mix in it.
      const bool manual = random.below(3) == 0;
      for (std::uint32_t at = 0; at < lines; ++at) {
        std::string line = manual ? (random.below(2) == 0 ? ".TP\n\\fB" : ".B ") : random.below(2) == 0 ? "\t$ " : "    $ ";
        line += pick(names, random);
        // From none to four arguments, one in three of them an address and the others options.
        const auto arguments = random.below(5);
        for (std::uint32_t argument = 0; argument < arguments; ++argument) {
          line += ' ';
          line += random.below(3) == 0 ? std::string(pick(addresses, random)) : std::string(pick(options, random));
        }
        if (manual) {
          // Closes the bold type and the line; the sentence that follows then stands as the
          // description of the entry.
          line += "\\fR\n";
          sentence(line, 2 + static_cast<int>(random.below(12)), ".");
        }
        text += line;
        text += '\n';
      }
    }
    // Each block has ended its own last line, so this leaves a blank line before the next, and in
    // one case of ten the line below adds a second.
    text += '\n';
    if (random.below(10) == 0) text += '\n';
  }
  endat(text, size);
  return text;
}

}  // namespace

// All of this text is ASCII, so the cut at `size` never has to replace a partial character with
// spaces.
std::string englishtext(std::size_t size, std::uint64_t seed) {
  return wordtext(words, size, seed, {true, "\r\n", ".", "?", ","});
}
// With no question mark in the style, each sentence ends in a full stop.
std::string germantext(std::size_t size, std::uint64_t seed) {
  return wordtext(germanwords, size, seed, {true, "\n", ".", nullptr, ","});
}
std::string russiantext(std::size_t size, std::uint64_t seed) {
  return wordtext(russianwords, size, seed, {true, "\n", ".", nullptr, ","});
}
// The semicolon is the Greek question mark, written with the ASCII character.
std::string greektext(std::size_t size, std::uint64_t seed) {
  return wordtext(greekwords, size, seed, {true, "\n", ".", ";", ","});
}
// The full stop and comma are the ideographic ones, three bytes each in UTF-8, and count towards
// the line length as such.
std::string chinesetext(std::size_t size, std::uint64_t seed) {
  return wordtext(chinesecharacters, size, seed, {false, "\n", "\u3002", nullptr, "\uFF0C"});
}

std::string mixedgermantext(std::size_t size, std::uint64_t seed) {
  return mixedtext(germanwords, size, seed);
}
std::string mixedrussiantext(std::size_t size, std::uint64_t seed) {
  return mixedtext(russianwords, size, seed);
}
std::string mixedgreektext(std::size_t size, std::uint64_t seed) {
  return mixedtext(greekwords, size, seed);
}

namespace {

// The order is A-Z, a-z, then Greek by code point, with no letter twice. 52 ASCII letters and 24
// Greek capitals leave room for 23 small ones, so the count of 99 is reached at ψ (U+03C8).
std::vector<std::string> letters99() {
  std::vector<std::string> letters;
  for (char c = 'A'; c <= 'Z'; ++c) letters.emplace_back(1, c);
  for (char c = 'a'; c <= 'z'; ++c) letters.emplace_back(1, c);
  // U+0391..U+03A9 without U+03A2, then U+03B1..U+03C9 without U+03C2: two bytes each.
  for (unsigned point = 0x391; letters.size() < 99; ++point) {
    if (point == 0x3A2 || point == 0x3C2 || (point > 0x3A9 && point < 0x3B1)) continue;
    // The two-byte form of UTF-8: U+0391 gives 0xC0 | 0x0E = CE and 0x80 | 0x11 = 91.
    letters.push_back({static_cast<char>(0xC0 | (point >> 6)), static_cast<char>(0x80 | (point & 0x3F))});
  }
  return letters;
}

// Takes U+4E00 to U+4FF3 without gaps, each three bytes in UTF-8; U+4E00 becomes E4 B8 80.
std::vector<std::string> letters500() {
  std::vector<std::string> letters;
  for (unsigned point = 0x4E00; letters.size() < 500; ++point) {
    letters.push_back({static_cast<char>(0xE0 | (point >> 12)), static_cast<char>(0x80 | ((point >> 6) & 0x3F)),
                       static_cast<char>(0x80 | (point & 0x3F))});
  }
  return letters;
}

// One letter to a line, the last line ended too: 52 * 2 + 47 * 3 = 245 bytes for the 99 letters
// and 500 * 4 = 2000 for the 500.
std::string alphabetof(const std::vector<std::string>& letters) {
  std::string text;
  for (const std::string& letter : letters) text += letter + "\n";
  return text;
}

// Takes the pool by value because it adds the space to it, which the alphabet itself does not
// hold. The space is then as likely as any one letter, 1 in 100 for the 99 letters.
std::string lettertextof(std::vector<std::string> pool, std::size_t size, std::uint64_t seed) {
  pool.emplace_back(" ");
  generator random{seed};
  std::string text;
  text.reserve(size + 2);
  while (text.size() < size) {
    const std::string& letter = pool[random.below(static_cast<std::uint32_t>(pool.size()))];
    // A letter that would pass `size` is replaced by a one-byte space, so the text ends at exactly
    // `size` bytes with no character cut. With one byte left, a Greek letter becomes a space but
    // an ASCII one still goes in.
    text += text.size() + letter.size() <= size ? letter : " ";
  }
  return text;
}

}  // namespace

std::string alphabet99() { return alphabetof(letters99()); }
std::string letters99text(std::size_t size, std::uint64_t seed) { return lettertextof(letters99(), size, seed); }
std::string alphabet500() { return alphabetof(letters500()); }
std::string letters500text(std::size_t size, std::uint64_t seed) { return lettertextof(letters500(), size, seed); }

// Each character is one byte, so the string can be made at its final size and filled in place. The
// space has the same chance as each letter, 1 in 53.
std::string lettertext(std::size_t size, std::uint64_t seed) {
  constexpr std::string_view letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz ";
  generator random{seed};
  std::string text(size, ' ');
  for (char& byte : text) byte = letters[random.below(static_cast<std::uint32_t>(letters.size()))];
  return text;
}

std::string cjk3000text(std::size_t size, std::uint64_t seed) {
  generator random{seed};
  std::string text;
  text.reserve(size + 3);
  for (int column = 0; text.size() < size; ++column) {
    // Ends the line after 60 characters, or when fewer than three bytes are left. In the second
    // case it repeats until the text is full: for a size of 5, one character and two line ends.
    if (column == 60 || text.size() + 3 > size) {
      text += '\n';
      // The loop's ++column brings this to 0, so the next line also gets 60 characters.
      column = -1;
      continue;
    }
    // From U+4E00 to U+59B7, all within the range that UTF-8 writes in three bytes, which the
    // check for room above counts on.
    const std::uint32_t point = 0x4E00 + random.below(3000);
    text += static_cast<char>(0xE0 | (point >> 12));
    text += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (point & 0x3F));
  }
  return text;
}

}  // namespace glyphstat::bench
