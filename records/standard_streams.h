// Standard input, output and error at startup: a descriptor among them that
// is closed is opened on /dev/null, so that no file that the run opens later
// takes its number and gets the messages meant for it.
#ifndef TSF_RECORDS_STANDARD_STREAMS_H_
#define TSF_RECORDS_STANDARD_STREAMS_H_

#include "records/os.h"

namespace tsf {

// Opens each of descriptors 0, 1 and 2 that is closed on /dev/null (for
// reading for 0, for writing for 1 and 2), in that order; to be called
// before anything else is opened. False when one of them could not be
// opened there: the run must not go on, as its files could take the number.
bool OpenClosedStandardStreams(Os& os);

}  // namespace tsf

#endif  // TSF_RECORDS_STANDARD_STREAMS_H_
