// The checks of monthly lines, run through the real reading of small
// station files: each finding with its line, column and words.
#include "conversion/month_line_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/check_reading.h"

namespace tsf {
namespace {

using testing::FindingsOf;

// The monthly lines below are in the common form: a name in columns 1-3, a blank column 4, and
// three values with a point right-justified in the fields 5-10, 11-16 and 17-22; read as
// consecutive months they raise no finding.
const std::string kOct = "Oct   12.3  18.9   5.1\n";
const std::string kNov = "Nov    7.4  13.0  -0.6\n";
const std::string kDec = "Dec    3.2   9.8  -3.9\n";
// A year line and then Oct to Dec; as the first block it gives a later block with no month name
// the month it is read as starting in (Oct).
const std::string kBlock = "1996\n" + kOct + kNov + kDec;

// These suffixes end the finding words: the hint to W3, the fraction hint to W5, the missing-month
// note to W11 and the range note to W17.
const std::string kValuesHint = "; values are probably not in columns 5-10, 11-16 and 17-22";
const std::string kFractionHint = "; without a point its last digit is the fraction";
const std::string kNotMissing = ", not as a missing month (write -99.9 for that)";
const std::string kRange = ": monthly temperatures in degrees Celsius lie within -90 to 60";

// One station file read whole and the findings it must give, each as "line:column: code words",
// with lines and columns counted from 1.
struct Case {
  // Names the case in the failure trace.
  const char* what;
  std::string station;
  // Holds every finding of the read in order; empty means none.
  std::vector<std::string> findings;
};

// Runs each case through the full read and compares its findings with the expected list.
void ExpectFindings(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // Without the trace, a failure inside the loop would not say which case it came from.
    SCOPED_TRACE(c.what);
    const testing::Reading reading = testing::ReadChecked(c.station);
    // The read must succeed in every case, so each finding here is a warning that lets the read go
    // on.
    EXPECT_TRUE(reading.ok);
    // Compares the whole vector, so an extra, missing or reordered finding fails the case just as
    // wrong words do.
    EXPECT_EQ(reading.findings, c.findings);
  }
}

// Each case holds one kind of finding, or one with the findings it brings about, and gives the
// column at which it starts.
TEST(MonthLineCheckTest, EachFindingOfTheLineItselfAtItsColumn) {
  // With single blanks, "Dec 12.3 18.9 5.1" puts "12.3 1" in columns 5-10, read as 12.31, and "8.9
  // 5." in columns 11-16, read as 8.95; the lone "1" in column 17 is cut short and is read as 0.1.
  ExpectFindings({
      {"W3 values separated by single blanks",
       "1996\nDec 12.3 18.9 5.1\n",
       {"2:5: W3 blank inside value field (columns 5-10 read as 12.31)" + kValuesHint,
        "2:11: W3 blank inside value field (columns 11-16 read as 8.95)" + kValuesHint,
        "2:17: W5 value field cut short by the end of the line (column 17 read as 0.1)" +
            kFractionHint}},
      {"W4 the minimum missing",
       "1996\nOct   12.3  18.9\n",
       {"2:17: W4 the line ends before the minimum: it is read as 0.0, not as a missing month"}},
      {"W4 all three values missing",
       "1996\nOct\n",
       {"2:4: W4 the line ends before the mean, the maximum and the minimum: they are read as "
        "0.0, not as a missing month"}},
      {"W5 a digit alone at the line's end",
       "1996\nOct   12.3  18.9    5\n",
       {"2:17: W5 value field cut short by the end of the line (columns 17-21 read as 0.5)" +
        kFractionHint}},
      {"W5 digits ended by a comma among values with a point",
       "1996\nDec 12,18.9,5.1\n",
       {"2:5: W5 value field cut short by a comma (columns 5-6 read as 1.2)" + kFractionHint}},
      {"W6 a monthly line missing",
       "1996\n" + kOct + kDec,
       {"3:1: W6 line named Dec is read as Nov: a monthly line is probably missing before it"}},
      {"W6 a monthly line extra",
       "1996\n" + kOct + kOct + kNov,
       {"3:1: W6 line named Oct is read as Nov: this line or one before it is probably extra"}},
      {"W7 column 4 not blank",
       "1996\nOct.  12.3  18.9   5.1\n",
       {"2:4: W7 column 4 holds \".\", which is not read; the values start at column 5: the mean "
        "is read as 12.3, the maximum as 18.9 and the minimum as 5.1"}},
      {"W8 a remark after the values",
       "1996\nOct   12.3  18.9   5.1  estimated\n",
       {"2:25: W8 text after column 22 is not read: the mean is read as 12.3, the maximum as "
        "18.9 and the minimum as 5.1"}},
      {"W8 after comma-separated values",
       "1996\nOct 12.3,18.9,5.1,6.0\n",
       {"2:19: W8 text after column 18 is not read: the mean is read as 12.3, the maximum as "
        "18.9 and the minimum as 5.1"}},
      {"W10 a lower-case name",
       kBlock + "1997\noct   1.0   2.0   0.5\n" + kNov + kDec,
       {"6:1: W10 no month name in columns 1-3 (\"oct\"): the block is read as starting in Oct, "
        "like the block before it"}},
      {"W10 a blank line after the year line",
       kBlock + "1997\n\n" + kOct + kNov,
       {"6:1: W10 no month name in columns 1-3 (\"\"): the block is read as starting in Oct, "
        "like the block before it",
        "6:1: W4 the line ends before the mean, the maximum and the minimum: they are read as "
        "0.0, not as a missing month",
        "7:1: W6 line named Oct is read as Nov: this line or one before it is probably extra"}},
      {"W11 a blank maximum",
       "1996\nJul   19.6        13.4\n",
       {"2:11: W11 blank value field (columns 11-16): the maximum is read as 0.0" + kNotMissing}},
      {"W11 blanks to the line's end",
       "1996\nJul   19.6  25.8   \n",
       {"2:17: W11 blank value field (columns 17-19): the minimum is read as 0.0" + kNotMissing}},
      {"W11 the field after a comma that follows six characters",
       "1996\nFeb -100.0,-20.0,-30.0\n",
       {"2:11: W11 empty value field: the comma at column 11 follows a value that fills its six "
        "columns and ends this field at once: the maximum is read as 0.0" +
            kNotMissing,
        "2:18: W8 text after column 17 is not read: the mean is read as -100.0, the maximum as "
        "0.0 and the minimum as -20.0"}},
      {"W11 a sign alone",
       "1996\nJul   19.6  25.8     -\n",
       {"2:17: W11 value field without a digit (columns 17-22 hold \"-\"): the minimum is read "
        "as -0.0" +
        kNotMissing}},
      {"W11 a point alone",
       "1996\nJul      .  25.8  13.4\n",
       {"2:5: W11 value field without a digit (columns 5-10 hold \".\"): the mean is read as 0.0" +
        kNotMissing}},
      {"W11 two commas",
       "1996\nOct 12.3,,5.1\n",
       {"2:10: W11 empty value field: the comma at column 10 ends this field at once: the "
        "maximum is read as 0.0" +
        kNotMissing}},
      {"W12 a line of whole degrees among values with a point",
       "1996\nJul   19.6  25.8  13.4\nAug     19    25    13\n",
       {"3:5: W12 values without a point where the values before have one: the mean is read as "
        "1.9, the maximum as 2.5 and the minimum as 1.3 (without a point the last digit is the "
        "fraction)"}},
      {"W12 one value",
       "1996\nJul   19.6  25.8  13.4\nAug   19.2    25  13.9\n",
       {"3:11: W12 value without a point where the values before have one: the maximum is read "
        "as 2.5 (without a point the last digit is the fraction)"}},
      {"W17 the mean above the maximum",
       "1996\nApr   30.0  20.0  10.0\n",
       {"2:5: W17 the mean is above the maximum: the mean is read as 30.0 and the maximum as "
        "20.0"}},
      {"W17 the mean below the minimum",
       "1996\nApr    5.0  20.0  10.0\n",
       {"2:5: W17 the mean is below the minimum: the mean is read as 5.0 and the minimum as "
        "10.0"}},
      {"W17 the maximum below the minimum",
       "1996\nApr   15.0  10.0  20.0\n",
       {"2:11: W17 the maximum is below the minimum: the maximum is read as 10.0 and the "
        "minimum as 20.0"}},
      {"W17 values out of range",
       "1996\nJun  196.0 200.0 190.0\n",
       {"2:5: W17 the mean is read as 196.0, the maximum as 200.0 and the minimum as 190.0" +
        kRange}},
      {"W17 one value out of range, and the others out of order",
       "1996\nJun   61.0  10.0  20.0\n",
       {"2:5: W17 the mean is read as 61.0" + kRange +
        "; the maximum is below the minimum: the maximum is read as 10.0 and the minimum as "
        "20.0"}},
      {"W17 below -90",
       "1996\nJul  -90.1 -85.0 -95.0\n",
       {"2:5: W17 the mean is read as -90.1 and the minimum as -95.0" + kRange}},
      {"W17 NaN", "1996\nJun    NaN  25.8  13.4\n", {"2:5: W17 the mean is read as nan" + kRange}},
      {"W17 infinity",
       "1996\nJun   19.6   Inf  13.4\n",
       {"2:11: W17 the maximum is read as inf" + kRange}},
  });
}

// Better words: a tab names the values it moved; a decimal comma is one
// finding for its line; a tab at a tab stop moves text by one column.
TEST(MonthLineCheckTest, TabsAndDecimalCommasSayWhatTheValuesAreReadAs) {
  // A tab is read as blanks up to the next column after a multiple of 8. "Jun\t19.6" thus starts
  // the value at column 9, so columns 5-10 hold only "19" and are read as 1.9. Text pushed past
  // column 22 then gives W8 as well.
  ExpectFindings({
      {"a tab after the name",
       "1996\nJun\t19.6  25.8  13.4\n",
       {"2:4: W1 tab at column 4 is read as blanks up to column 8; what follows it starts at "
        "column 9: the mean is read as 1.9, the maximum as 0.625 and the minimum as 0.813",
        "2:23: W8 text after column 22 is not read"}},
      {"a tab in column 5",
       "1996\nOct \t  12.3  18.9   5.1\n",
       {"2:5: W1 tab at column 5 is read as blanks up to column 8; what follows it starts at "
        "column 9: the mean is read as 0.0, the maximum as 12.3 and the minimum as 18.9",
        "2:24: W8 text after column 22 is not read"}},
      {"a tab at the tab stop of column 8",
       "1996\nOct    \t12.3  18.9   5.1\n",
       {"2:8: W1 tab at column 8 is read as blanks up to column 8; what follows it starts at "
        "column 9: the mean is read as 1.2, the maximum as 0.318 and the minimum as 0.95",
        "2:23: W8 text after column 22 is not read"}},
      {"a tab at the tab stop of column 16",
       "1996\nOct   12.3     \t18.9   5.1\n",
       {"2:16: W1 tab at column 16 is read as blanks up to column 16; what follows it starts "
        "at column 17: the maximum is read as 0.0 and the minimum as 18.9",
        "2:24: W8 text after column 22 is not read: the mean is read as 12.3, the maximum as "
        "0.0 and the minimum as 18.9"}},
      {"a tab in column 11",
       "1996\nOct   12.3\t18.9   5.1\n",
       {"2:11: W1 tab at column 11 is read as blanks up to column 16; what follows it starts "
        "at column 17: the maximum is read as 0.0 and the minimum as 18.9",
        "2:24: W8 text after column 22 is not read: the mean is read as 12.3, the maximum as "
        "0.0 and the minimum as 18.9"}},
      {"a tab that moves only the minimum",
       "1996\nOct   12.3  18.9\t5.1\n",
       {"2:17: W1 tab at column 17 is read as blanks up to column 24; what follows it starts "
        "at column 25: the minimum is read as 0.0",
        "2:25: W8 text after column 22 is not read: the mean is read as 12.3, the maximum as "
        "18.9 and the minimum as 0.0"}},
      {"a decimal comma",
       "1996\nJun  19,6  25,8  13,4\n",
       {"2:8: W5 probable decimal comma at column 8 (\"19,6\"): a comma ends a value, so the mean "
        "is read as 1.9, the maximum as 62.5 and the minimum as 81.3; write a point instead"}},
      {"a decimal comma with single blanks",
       "1996\nJun 19,6 25,8 13,4\n",
       {"2:7: W5 probable decimal comma at column 7 (\"19,6\"): a comma ends a value, so the mean "
        "is read as 1.9, the maximum as 62.5 and the minimum as 81.3; write a point instead"}},
  });
}

// Digits without a point are out of step only where the values before
// carry a point more often than not; a block written wholly one way starts
// the count afresh; -99.9 is not counted.
TEST(MonthLineCheckTest, DigitsWithoutAPointAreJudgedByTheValuesBefore) {
  // Blocks of November and December, so that each ends where a year is due.
  const std::string nov_point = "Nov   -1.2   3.4  -5.6\n";
  // Lines without points in the same block shape, whose last digit is read as the fraction, so
  // that "-12" is read as -1.2 and each tenths line is read as the same values as its point line.
  const std::string dec_point = "Dec    0.4   5.0  -4.1\n";
  // These values carry no point, so W12 may judge them against earlier values that do.
  const std::string nov_tenths = "Nov    -12    34   -56\n";
  const std::string dec_tenths = "Dec      4    50   -41\n";
  // W12 names every value of the line when all three lack a point, which is why only the prefix
  // and the suffix are shared.
  const std::string w12 = "W12 values without a point where the values before have one: ";
  const std::string fraction = " (without a point the last digit is the fraction)";
  // The expected words for nov_tenths when it is out of step; its values equal nov_point's, so one
  // text serves both.
  const std::string nov_w12 = w12 +
                              "the mean is read as -1.2, the maximum as 3.4 and the minimum "
                              "as -5.6" +
                              fraction;
  // The same for dec_tenths, whose values equal dec_point's.
  const std::string dec_w12 = w12 +
                              "the mean is read as 0.4, the maximum as 5.0 and the minimum "
                              "as -4.1" +
                              fraction;
  // The cases here go through FindingsOf, and each checks only the findings. In the last case, Dec
  // 1991 is still flagged after Nov 1991 in tenths because that block mixes both forms and keeps
  // the earlier count. Nov 1992 is flagged because the points still outnumber the values without
  // one. Where the 1991 block is wholly in tenths, the 1992 block raises nothing.
  const struct {
    const char* what;
    std::string station;
    std::vector<std::string> findings;
  } cases[] = {
      {"a file wholly in tenths",
       "1990\n" + nov_tenths + dec_tenths + "1991\n" + nov_tenths + dec_tenths,
       {}},
      {"tenths, with a missing month written -99.9",
       "1990\nNov  -99.9 -99.9 -99.9\n" + dec_tenths + "1991\n" + nov_tenths + dec_tenths,
       {}},
      {"tenths, with a missing month written -999",
       "1990\nNov   -999  -999  -999\n" + dec_tenths,
       {}},
      {"digits first, then a point", "1990\n" + nov_tenths + dec_point, {}},
      {"a point first, then digits", "1990\n" + nov_point + dec_tenths, {"3:5: " + dec_w12}},
      {"a block in tenths after a block with points, then tenths again",
       "1990\n" + nov_point + dec_point + "1991\n" + nov_tenths + dec_tenths + "1992\n" +
           nov_tenths + dec_tenths,
       {"5:5: " + nov_w12, "6:5: " + dec_w12}},
      {"a block written both ways keeps the count",
       "1990\n" + nov_point + dec_point + "1991\n" + nov_point + dec_tenths + "1992\n" + nov_tenths,
       {"6:5: " + dec_w12, "8:5: " + nov_w12}},
  };
  // Each case states its trace before its comparison, so a mismatch reports the case by its
  // description.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Compares whole lists, so the cases with no finding expected fail on any finding at all.
    EXPECT_EQ(FindingsOf(c.station), c.findings);
  }
}

}  // namespace
}  // namespace tsf
