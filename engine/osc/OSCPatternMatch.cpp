// The matcher keeps, instead of backtracking, the set of name positions at
// which the part of the pattern read so far can end (a bit per position).
// Each pattern element maps that set to the next one: a literal, '?' or a
// set moves every position by one character that fits, '*' reaches every
// position from the smallest one on, and an alternative list moves by the
// length of each alternative that the name holds there. The name matches
// when its end is in the final set.
#include "engine/osc/OSCPatternMatch.h"

#include <bitset>
#include <cstring>

namespace kestro {

namespace {

using Positions = std::bitset<kOSCMaxMatchName + 1>;

struct CharSet {
    const char* first = nullptr; // members
    const char* close = nullptr; // the closing ']'
    bool negated = false;

    bool has(char c) const {
        bool member = false;
        for (const char* s = first; s < close && !member;) {
            if (s[1] == '-' && s + 2 < close) {
                const signed char a = static_cast<signed char>(s[0]);
                const signed char b = static_cast<signed char>(s[2]);
                const signed char x = static_cast<signed char>(c);
                member = (a <= b) ? (a <= x && x <= b) : (b <= x && x <= a);
                s += 3;
            } else {
                member = *s == c;
                ++s;
            }
        }
        return member != negated;
    }
};

// Moves every reachable position by one character accepted by `fits`.
template <typename Fits>
void stepOne(const Positions& from, Positions& to, const char* name, std::size_t n, Fits fits) {
    for (std::size_t i = 0; i < n; ++i)
        if (from[i] && fits(name[i]))
            to.set(i + 1);
}

// Every alternative between open+1 and close, separated by ','.
void stepAlternatives(const Positions& from, Positions& to, const char* name, std::size_t n,
                      const char* open, const char* close) {
    for (const char* alt = open + 1;;) {
        const char* end = alt;
        while (end < close && *end != ',')
            ++end;
        const std::size_t length = static_cast<std::size_t>(end - alt);
        for (std::size_t i = 0; i + length <= n; ++i)
            if (from[i] && std::memcmp(name + i, alt, length) == 0)
                to.set(i + length);
        if (end >= close)
            break;
        alt = end + 1;
    }
}

} // namespace

bool oscPatternMatch(const char* pattern, const char* name) {
    if (!name)
        name = "";
    if (!pattern)
        return *name == '\0';
    const std::size_t n = std::strlen(name);
    if (n > kOSCMaxMatchName)
        return false;

    Positions reach;
    Positions next;
    reach.set(0);
    const char* p = pattern;
    while (*p) {
        next.reset();
        const char c = *p;
        if (c == '*') {
            while (*p == '*')
                ++p;
            std::size_t i = 0;
            while (i <= n && !reach[i])
                ++i;
            for (; i <= n; ++i)
                next.set(i);
        } else if (c == '?') {
            stepOne(reach, next, name, n, [](char) { return true; });
            ++p;
        } else if (c == '[') {
            CharSet set;
            set.first = p + 1;
            if (*set.first == '\0')
                return false;
            if (*set.first == '!') {
                set.negated = true;
                ++set.first;
            }
            set.close = std::strchr(p + 1, ']');
            if (!set.close)
                return false;
            stepOne(reach, next, name, n, [&set](char x) { return set.has(x); });
            p = set.close + 1;
        } else if (c == '{') {
            const char* close = std::strchr(p + 1, '}');
            if (!close)
                return false;
            stepAlternatives(reach, next, name, n, p, close);
            p = close + 1;
        } else if (c == ']' || c == '}') {
            return false;
        } else {
            char literal = c;
            if (c == '\\') {
                literal = p[1];
                if (literal == '\0')
                    return false;
                ++p;
            }
            stepOne(reach, next, name, n, [literal](char x) { return x == literal; });
            ++p;
        }
        reach = next;
        if (reach.none())
            return false;
    }
    return reach[n];
}

} // namespace kestro
