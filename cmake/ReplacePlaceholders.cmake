# Script mode: copies INPUT to OUTPUT replacing each placeholder named in PLACEHOLDERS
# (a "|"-separated list such as "__A__|__B__") with the value of the variable VALUE<i>.
file(READ "${INPUT}" text)
string(REPLACE "|" ";" names "${PLACEHOLDERS}")
set(i 0)
foreach(name IN LISTS names)
  string(REPLACE "${name}" "${VALUE${i}}" text "${text}")
  math(EXPR i "${i} + 1")
endforeach()
file(WRITE "${OUTPUT}.tmp" "${text}")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
