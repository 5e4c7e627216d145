local a, b = 3, 4.5
return a * b + 2 ^ 3 - a % 2, math.floor(b), -b