-- Written by tools/sample_farm.py: the tractor's route across the field and back,
-- {x, z} in world units.
farmRoute = {
    {-28, -28},
    {-16, -28},
    {-4, -28},
    {8, -28},
    {20, -28},
    {27, -26},
    {28, -22},
    {20, -20},
    {8, -20},
    {-4, -20},
    {-16, -20},
    {-28, -20},
}
