#pragma once
// Turns what the school server answered into the French sentence a user reads.
#include <boost/json/value.hpp>

#include <cstddef>
#include <string>
#include <string_view>

namespace orp::api {

inline constexpr const char* kTimeoutMessage =
    "Le serveur met trop de temps à répondre. Vérifiez la connexion et réessayez.";
inline constexpr const char* kConnectionImpossibleMessage = "Connexion au serveur impossible.";
inline constexpr const char* kConnectionProblemMessage =
    "Problème de connexion au serveur. Vérifiez votre connexion internet.";
inline constexpr const char* kSessionExpiredMessage = "Session expirée. Veuillez vous reconnecter.";
inline constexpr const char* kInvalidDataMessage =
    "Certaines données sont invalides. Veuillez vérifier les champs obligatoires.";
// Given when the caller itself abandoned the request (screen left, sync stopped).
inline constexpr const char* kAbortedMessage = "Requête annulée.";

inline constexpr std::size_t kMaxPlainErrorChars = 1200;

// Collapses every run of white space (as a browser's \s understands it, UTF-8 aware) to one
// space and trims both ends.
std::string collapseWhitespace(std::string_view text);

// The first `count` characters (code points) of UTF-8 text, never splitting a character.
std::string firstChars(std::string_view text, std::size_t count);

// The text of an `exception-message` div, else of `<title>`; empty when neither holds text.
std::string extractTaggedErrorText(std::string_view body);

// As above, else the whole body collapsed and cut to 1200 characters; empty for an empty body.
std::string extractErrorText(std::string_view body);

// The raw message of a failed JSON request: `message`, first `email`, first `errors.email`,
// the text extracted from the body, else "Erreur HTTP {status} sur {path}".
std::string rawErrorMessage(const boost::json::value& parsed, std::string_view body, int status,
                            std::string_view path);

// The server error message rules, case-sensitive, first match wins.
std::string displayedErrorMessage(std::string raw);

// The message of a failed document request: JSON `message` / `error`, else the tagged text,
// else "Document indisponible ({status}).". The display rules are not applied to documents.
std::string documentErrorMessage(int status, std::string_view body);

}  // namespace orp::api
