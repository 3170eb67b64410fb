/*
 * Checks that encodeNetRequest and decodeNetRequest turn a request of name and value pairs into
 * text and back unchanged, and that decoding gives nullopt for any text that is not one whole,
 * well-formed request or that exceeds a size limit.
 */
#include "execution/net_request.h"

#include <gtest/gtest.h>

namespace orvalo {
namespace {

TEST(NetRequest, EveryByteOfAValueGoesThrough) {
    // Giving the length keeps the zero byte inside the value, which a plain C string would cut
    // off.
    const NetRequest request{{"message", std::string("line one\r\nline two\n\0 end", 25)},
                             {"empty", ""},
                             {"url", "http://127.0.0.1:8080/a b"},
                             {"password", "p@ss 12\n"}};
    EXPECT_EQ(decodeNetRequest(encodeNetRequest(request)), request);
    // An empty text decodes to a request with no pairs, not to nullopt.
    EXPECT_EQ(decodeNetRequest(""), NetRequest{});
}

TEST(NetRequest, AnythingButAWholeRequestIsRefused) {
    const std::string whole = encodeNetRequest({{"url", "http://x/"}});
    // Each text differs from a whole encoding in one way, such as a missing break, a wrong or
    // invalid length, or no name.
    for (const std::string& text : {whole.substr(0, whole.size() - 1),   // cut short
                                    std::string("url 9\nhttp://x/"),     // no closing line break
                                    std::string("url 99\nhttp://x/\n"),  // longer than what follows
                                    std::string("url 3\nhttp://x/\n"),   // shorter than the value
                                    std::string("url -1\n\n"), std::string("url x\nabc\n"), std::string(" 3\nabc\n"),
                                    std::string("url\n"), std::string("garbage")})
        EXPECT_EQ(decodeNetRequest(text), std::nullopt) << text;
    // The second argument is the size limit, one byte below this encoding.
    EXPECT_EQ(decodeNetRequest(whole, whole.size() - 1), std::nullopt);  // beyond the size limit
}

}  // namespace
}  // namespace orvalo
