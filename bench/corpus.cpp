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
constexpr std::size_t wordcount = std::size(words);

// splitmix64: small, fast, and the same everywhere.
struct generator {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  std::uint32_t below(std::uint32_t bound) {
    return static_cast<std::uint32_t>(((next() >> 32) * bound) >> 32);
  }
};

// A table of 4096 word indices in which word r appears about in proportion to
// 1 / (r + 1): drawing an entry at random gives Zipf-like word frequencies.
std::vector<std::uint16_t> zipftable() {
  double total = 0;
  for (std::size_t r = 0; r < wordcount; ++r) total += 1.0 / static_cast<double>(r + 1);
  std::vector<std::uint16_t> table;
  double cumulative = 0;
  for (std::size_t r = 0; r < wordcount; ++r) {
    cumulative += 1.0 / static_cast<double>(r + 1) / total;
    while (table.size() < static_cast<std::size_t>(std::lround(cumulative * 4096))) {
      table.push_back(static_cast<std::uint16_t>(r));
    }
  }
  while (table.size() < 4096) table.push_back(static_cast<std::uint16_t>(wordcount - 1));
  return table;
}

}  // namespace

std::string englishtext(std::size_t size, std::uint64_t seed) {
  const std::vector<std::uint16_t> zipf = zipftable();
  generator random{seed};
  std::string text;
  text.reserve(size + 128);
  std::size_t column = 0;
  bool sentencestart = true;
  int sentencewords = 0, sentencelength = 8;
  int paragraphsentences = 0, paragraphlength = 5;
  while (text.size() < size) {
    std::string word(words[zipf[random.below(4096)]]);
    if (random.below(200) == 0) word = std::to_string(random.below(2000));
    if (sentencestart && word[0] >= 'a' && word[0] <= 'z') word[0] = static_cast<char>(word[0] - 32);
    sentencestart = false;
    ++sentencewords;
    if (sentencewords >= sentencelength) {
      word += random.below(8) == 0 ? "?" : ".";
      sentencestart = true;
      sentencewords = 0;
      sentencelength = 4 + static_cast<int>(random.below(18));
      ++paragraphsentences;
    } else if (random.below(12) == 0) {
      word += ',';
    }
    if (column > 0 && column + 1 + word.size() > 72) {
      text += "\r\n";
      column = 0;
    }
    if (column > 0) {
      text += ' ';
      ++column;
    }
    text += word;
    column += word.size();
    if (sentencestart && paragraphsentences >= paragraphlength) {
      text += "\r\n\r\n";
      column = 0;
      paragraphsentences = 0;
      paragraphlength = 2 + static_cast<int>(random.below(8));
    }
  }
  text.resize(size);
  return text;
}

}  // namespace glyphstat::bench
